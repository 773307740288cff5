"""The module's digest, cipher and date functions."""
import hashlib
import struct
import unittest

import pylink

KEY = b"0123456789abcdefghijklmn"


class DigestTest(unittest.TestCase):
    def test_md5_matches_hashlib(self):
        for data in [b"", b"abc", b"a\x00b", "\u4e2d".encode()]:
            with self.subTest(data=data):
                self.assertEqual(pylink.MD5(data), hashlib.md5(data).hexdigest().upper())
        self.assertEqual(pylink.MD5(""), "D41D8CD98F00B204E9800998ECF8427E")

    def test_encrypt_password_v4(self):
        inner = hashlib.sha1("dom:pw\u5bc6".encode()).digest()
        self.assertEqual(pylink.EncryptPasswordV4("pw\u5bc6", "", "dom"), inner.hex())
        self.assertEqual(pylink.EncryptPasswordV4("pw\u5bc6", "123", "dom"),
                         hashlib.sha1(b"\x7b\x00\x00\x00" + inner).hexdigest())
        self.assertEqual(pylink.EncryptPasswordV4("pw", "-1", "d"),
                         hashlib.sha1(struct.pack("<i", -1) + hashlib.sha1(b"d:pw").digest()).hexdigest())
        for bad in ["12a", " 12", "2147483648", "abc", "1.5"]:
            with self.subTest(userid=bad), self.assertRaises(ValueError):
                pylink.EncryptPasswordV4("pw", bad, "d")

    def test_calc_md5_pass_keeps_an_eight_digit_salt(self):
        salt = bytes.fromhex("0a1b2c3d")
        expected = salt + hashlib.sha1(salt + hashlib.sha1(b"secret").digest()).digest()
        self.assertEqual(pylink.CalcMD5Pass("0a1b2c3d", "secret"), expected.hex().upper())
        self.assertEqual(len(pylink.CalcMD5Pass("short", "secret")), 48)

    def test_encrypt_decrypt_round_trip(self):
        for text in ["", "1234567", "12345678", "\u4e2d\u6587 text", "x" * 100]:
            with self.subTest(text=text):
                cipher = pylink.Encrypt(KEY, text)
                self.assertIsInstance(cipher, bytes)
                self.assertEqual(len(cipher), len(text.encode()) // 8 * 8 + 8)
                self.assertEqual(pylink.Decrypt(KEY, cipher), text)
                self.assertEqual(pylink.Decrypt(KEY[:16], pylink.Encrypt(KEY[:16], text)), text)

    def test_malformed_input_raises(self):
        good = pylink.Encrypt(KEY, "hello")
        cases = [
            ("short key encrypt", lambda: pylink.Encrypt(b"k" * 15, "x")),
            ("short key decrypt", lambda: pylink.Decrypt(b"k" * 15, good)),
            ("empty cipher", lambda: pylink.Decrypt(KEY, b"")),
            ("not a multiple of 8", lambda: pylink.Decrypt(KEY, good[:-1])),
            ("bad padding", lambda: pylink.Decrypt(KEY, b"\x00" * 8)),
            ("zero byte in text", lambda: pylink.Encrypt(KEY, "a\x00b")),
        ]
        for name, call in cases:
            with self.subTest(name), self.assertRaises(ValueError):
                call()

    def test_lunar_date(self):
        self.assertEqual(pylink.GetLunarDate("20240210"), (1, "20240101", 0))
        self.assertEqual(pylink.GetLunarDate("2024"), (0, "", 0))
        self.assertEqual(pylink.GetLunarDate("18000101"), (0, "", 0))


if __name__ == "__main__":
    unittest.main()
