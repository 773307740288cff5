#include "pylink/binding/imps_ex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class FileServices : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("imps_ex_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        imps_ex_set_file_basedir("");
        std::filesystem::remove_all(dir_);
    }
    std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::filesystem::path dir_;
};

TEST_F(FileServices, RelativeNamesOpenBelowTheBaseFolderWithOneSeparator) {
    const std::string base = dir_.string() + "/";
    EXPECT_EQ(imps_ex_set_file_basedir(base.c_str()), static_cast<int>(base.size()));
    FILE* f = imps_ex_fopen("inbox.dat", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(imps_ex_fwrite(f, "abc", 3), 3);
    std::fclose(f);
    EXPECT_EQ(Read(dir_ / "inbox.dat"), "abc");

    f = imps_ex_fopen("inbox.dat", "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(imps_ex_fread(f, buf, 8), 3);
    std::fclose(f);
}

TEST_F(FileServices, AbsoluteNamesIgnoreTheBaseFolderAndMissingFilesGiveNull) {
    imps_ex_set_file_basedir("/nonexistent-base");
    const std::string absolute = (dir_ / "x.dat").string();
    FILE* f = imps_ex_fopen(absolute.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(imps_ex_fopen("missing.dat", "rb"), nullptr);
    EXPECT_EQ(imps_ex_remove(absolute.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(absolute));  // removal is a no-op by design
}

TEST_F(FileServices, OverlongNamesAreRefused) {
    imps_ex_set_file_basedir(dir_.c_str());
    const std::string name(1100, 'a');
    EXPECT_EQ(imps_ex_fopen(name.c_str(), "wb"), nullptr);
    EXPECT_EQ(imps_ex_set_file_basedir(nullptr), 0);
}

TEST(Dictionaries, IntegerMapKeepsTheFirstValue) {
    imps_ex_intmap* map = imps_ex_intmap_new();
    imps_ex_intmap_set(map, 5, 1);
    imps_ex_intmap_set(map, 5, 2);
    imps_ex_intmap_set(map, -7, 9);
    EXPECT_EQ(imps_ex_intmap_get(map, 5), 1);
    EXPECT_EQ(imps_ex_intmap_get(map, -7), 9);
    EXPECT_EQ(imps_ex_intmap_get(map, 6), 0);
    imps_ex_intmap_remove(map, 5);
    EXPECT_EQ(imps_ex_intmap_get(map, 5), 0);
    imps_ex_intmap_clear(map);
    EXPECT_EQ(imps_ex_intmap_get(map, -7), 0);
    imps_ex_intmap_delete(map);
    imps_ex_intmap_delete(nullptr);
}

TEST(Dictionaries, TextMapKeysAreCopiedAndDistinct) {
    imps_ex_strmap* map = imps_ex_strmap_new();
    std::string key = "ab";
    imps_ex_strmap_set(map, key.c_str(), 1);
    key = "zz";
    imps_ex_strmap_set(map, "abc", 2);
    imps_ex_strmap_set(map, "ab", 3);
    EXPECT_EQ(imps_ex_strmap_get(map, "ab"), 1);
    EXPECT_EQ(imps_ex_strmap_get(map, "abc"), 2);
    EXPECT_EQ(imps_ex_strmap_get(map, "AB"), 0);
    EXPECT_EQ(imps_ex_strmap_size(map), 2);
    // Pointer-sized values survive unchanged.
    int local = 0;
    imps_ex_strmap_set(map, "ptr", reinterpret_cast<intptr_t>(&local));
    EXPECT_EQ(imps_ex_strmap_get(map, "ptr"), reinterpret_cast<intptr_t>(&local));
    imps_ex_strmap_remove(map, "ab");
    EXPECT_EQ(imps_ex_strmap_size(map), 2);
    imps_ex_strmap_clear(map);
    EXPECT_EQ(imps_ex_strmap_size(map), 0);
    imps_ex_strmap_delete(map);
}

TEST(TimeStamp, IsTheTimeOfDayWithMilliseconds) {
    const imps_ex_stamp stamp = imps_ex_time_stamp();
    int h = -1, m = -1, s = -1, ms = -1;
    char tail = 0;
    ASSERT_EQ(std::sscanf(stamp.text, "%d:%2d:%2d.%3d%c", &h, &m, &s, &ms, &tail), 4) << stamp.text;
    EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000) << stamp.text;
}

}  // namespace
