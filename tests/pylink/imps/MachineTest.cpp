/*
 * Checks how a machine is turned into a 32-digit hex identity. A source text is trimmed,
 * rearranged and hashed with MD5; that text is either fixed by the test or gathered from a sysfs
 * tree, disks first, with the network adapter's address read by a call of its own. The text source
 * and the sysfs root are set through global calls, so each test that sets one clears it with
 * nullptr at its end.
 */
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_machine.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Md5Hex(const std::string& s) {
    char hex[33];
    imps_md5_hex(s.data(), static_cast<int>(s.size()), hex);
    return hex;
}

std::string IdOf(const std::string& text) {
    char out[33];
    imps_machine_id_from_text(text.data(), static_cast<int>(text.size()), out);
    return out;
}

TEST(MachineIdentity, OuterThirdsAreMirroredBeforeHashing) {
    // The first n/3 characters trade places with their mirror positions at the end. For six
    // characters that is two pairs, a with f and b with e, while "cd" stays. Two characters give
    // 2/3 = 0 pairs, so "ab" is hashed unchanged; ten give three pairs.
    EXPECT_EQ(IdOf("abcdef"), Md5Hex("fecdba"));
    EXPECT_EQ(IdOf("ab"), Md5Hex("ab"));
    EXPECT_EQ(IdOf("0123456789"), Md5Hex("9873456210"));
    EXPECT_EQ(IdOf("  abcdef   "), IdOf("abcdef"));
    EXPECT_EQ(IdOf(std::string("abc\0def", 7)), IdOf("abc"));  // the text ends at its first NUL
}

TEST(MachineIdentity, NeedsA33ByteBufferAndASource) {
    pylink_test::UseFixedMachineText("WD-123  WDC WD10 ");
    char small[32] = "x";
    // 32 digits and the closing NUL need 33 bytes. A smaller buffer yields 0 and an empty string,
    // not a shortened id.
    EXPECT_EQ(imps_machine_id(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    char out[33];
    ASSERT_EQ(imps_machine_id(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), IdOf("WD-123  WDC WD10"));
    char again[33];
    imps_machine_id(again, sizeof again);
    EXPECT_STREQ(out, again);
    pylink_test::UseFixedMachineText("");
    EXPECT_EQ(imps_machine_id(out, sizeof out), 0);
    imps_machine_set_sources(nullptr);
}

TEST(MachineIdentity, AdapterListingInGbk) {
    // The English label only counts from the local connection heading on; the Chinese label works alike.
    const std::string english =
        "Windows IP Configuration\r\n   Physical Address. . . . . . . . . : 11-11-11-11-11-11\r\n"
        "\xb1\xbe\xb5\xd8\xc1\xac\xbd\xd3:\r\n   Physical Address. . . . . . . . . : 00-1A-2B-3C-4D-5E\r\n";
    const std::string chinese =
        "\xb1\xbe\xb5\xd8\xc1\xac\xbd\xd3:\r\n   \xce\xef\xc0\xed\xb5\xd8\xd6\xb7. . . . . . . . . . . . . : "
        "AA-BB-CC-DD-EE-FF\r\n";
    char buf[64];
    ASSERT_EQ(imps_mac_address_parse(english.data(), static_cast<int>(english.size()), buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "001A2B3C4D5E");
    ASSERT_EQ(imps_mac_address_parse(chinese.data(), static_cast<int>(chinese.size()), buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "AABBCCDDEEFF");
    char tiny[5];
    // Four digits and the NUL fill the five bytes, so the address is cut to what fits.
    imps_mac_address_parse(chinese.data(), static_cast<int>(chinese.size()), tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "AABB");
}

class SysfsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's tree.
        root_ = std::filesystem::temp_directory_path() / ("imps_sysfs_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        imps_machine_set_sysfs_root(root_.c_str());
    }
    void TearDown() override {
        imps_machine_set_sysfs_root(nullptr);
        std::filesystem::remove_all(root_);
    }
    void Write(const std::filesystem::path& rel, const std::string& text) {
        std::filesystem::create_directories((root_ / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the agent code reads it.
        std::ofstream(root_ / rel) << text;
    }
    std::filesystem::path root_;
};

TEST_F(SysfsFixture, DisksGiveSerialAndModelElseThePhysicalAdapter) {
    char buf[1025];
    int length = 0;
    Write("class/net/lo/address", "00:00:00:00:00:00\n");
    Write("class/net/veth0/address", "aa:aa:aa:aa:aa:aa\n");  // no device: virtual
    Write("class/net/eth0/address", "00:1a:2b:3c:4d:5e\n");
    // Writing this file also creates eth0/device, which is what marks the adapter as physical.
    Write("class/net/eth0/device/vendor", "x");
    EXPECT_EQ(imps_disk_id(buf, &length, 1024), 0);
    ASSERT_EQ(imps_mac_address(buf, &length, 1024), 1);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(length)), "001A2B3C4D5E");

    Write("block/loop0/device/model", "loop");
    Write("block/sda/device/serial", "S3Z9NB0K  \n");
    Write("block/sda/device/model", "Samsung SSD 860   \n");
    ASSERT_EQ(imps_disk_id(buf, &length, 1024), 1);
    // Trailing blanks go from both parts before they are joined; loop0 adds nothing.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(length)), "S3Z9NB0KSamsung SSD 860");
    char id[33];
    ASSERT_EQ(imps_machine_id(id, sizeof id), 1);
    EXPECT_EQ(std::string(id), IdOf("S3Z9NB0KSamsung SSD 860"));
}

}  // namespace
