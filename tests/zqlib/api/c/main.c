/* zqapi_c_host <work folder> <proxy address>: the work folder holds Client.config, the data and log folders.
 * Asks for a typed picture code on standard output ("PICTURE-CODE? <id>") and reads it from standard input; asks
 * the driver to script the local service the same way ("SIM <command>", answered "ok"). Every other line it writes
 * there is a check's result ("ok: ", "FAIL: "), a note ("note: ") or the last line ("ALL OK", "FAILED"): the
 * driver takes any other line for the library's, which never writes to its host's standard output. */
#include <stdio.h>
#include <string.h>

#include "host.h"

static int g_failures = 0;

int check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    fflush(stdout);
    if (!ok) ++g_failures;
    return ok;
}

int failures(void) { return g_failures; }

int host_ask_driver(const char* command) {
    printf("SIM %s\n", command);
    fflush(stdout);
    char answer[64];
    if (fgets(answer, sizeof answer, stdin) == NULL) return 0;
    return strncmp(answer, "ok", 2) == 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zqapi_c_host <work folder> <proxy address>\n");
        return 2;
    }
    if (pump_init() != 0) return 2;
    check_password();
    check_frame_before_init();
    if (!check_init(argv[1])) return 1;
    check_agents();
    check_proxy(argv[2]);
    check_logon();
    check_user();
    check_config();
    check_accounts();
    check_contacts();
    check_conversations();
    check_conversations_more();
    check_sms();
    check_ivr();
    check_notices();
    check_files();
    check_history();
    check_pgroups();
    check_contacts_leave();
    check_logout_and_delete();
    check_wrong_password();
    check_clean();
    check_history_switched_off(argv[1]);
    printf("%s (%d failed)\n", failures() == 0 ? "ALL OK" : "FAILED", failures());
    return failures() == 0 ? 0 : 1;
}
