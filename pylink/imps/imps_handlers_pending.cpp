// Stand-ins for the handlers of feature modules that have not landed yet: each leaves the stanza to the next
// rule. A module that lands removes its stand-ins from this file.
#include "pylink/imps/imps_handlers.h"

extern "C" {

int imps_handle_ecard(void*, imps_packet*) { return 0; }
int imps_newsearch_handle(void*, imps_packet*) { return 0; }
int imps_handle_secretary_mail(void*, imps_packet*) { return 0; }
int imps_handle_secretary_maildel(void*, imps_packet*) { return 0; }
int imps_handle_ent_vcard(void*, imps_packet*) { return 0; }

}  // extern "C"
