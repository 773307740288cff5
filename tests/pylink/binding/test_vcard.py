"""Vcard reads the library's cards: the user's own and one handed to a callback, which dies when it returns."""
import unittest

import pylink
import pylink_testhost

ENT, PE = 1, 2

CARD = ("<query><fid>1001</fid><mp>13900000001</mp><nickname>Nick</nickname><sex>2</sex><impresa>mood</impresa>"
        "<portrait>7</portrait><name>Real</name><birthday>1990-01-02</birthday><province>BJ</province>"
        "<city>HD</city><score>88</score><age>30</age><lunaranimal>horse</lunaranimal><horoscope>leo</horoscope>"
        "<level>12</level><bloodtype>O</bloodtype><phone>010</phone><email>a@b.c</email><title>boss</title>"
        "<company>Acme</company><companyhomepage>http://acme</companyhomepage><upperscore>100</upperscore>"
        "<provincecode>11</provincecode><smsleft>1.2.0</smsleft><wid>w1</wid><otherphone>020</otherphone>"
        "<hobby>chess</hobby><major>math</major><focus>f</focus><remark>rem</remark>"
        "<portrait_limit>3</portrait_limit><forecast_area>101</forecast_area></query>")

# name: value on the fixture card
VCARD_TABLE = {
    "Fid": "1001", "fid": "1001", "Mp": "13900000001", "mp": "13900000001", "Nickname": "Nick",
    "Sex": pylink.SexType.Female, "Impresa": "mood", "Portrait": "7", "Name": "Real", "Birthday": "1990-01-02",
    "Province": "BJ", "City": "HD", "Score": "88", "Age": "30", "LunarAnimal": "horse", "Horoscope": "leo",
    "Level": "12", "BloodType": "O", "Phone": "010", "Email": "a@b.c", "Title": "boss", "Company": "Acme",
    "CompanyHomepage": "http://acme", "UpperScore": "100", "ProvinceCode": "11", "SmsLeft": "1.2.0",
    "Sms": False, "Wid": "w1", "Otherphone": "020", "Hobby": "chess", "Major": "math", "Focus": "f",
    "Remark": "rem", "PortraitLimit": "3", "ForecastArea": "101", "UserId": "",
}


class VcardTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()

    def tearDown(self):
        self.host.Destroy()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_card_table(self):
        other = pylink_testhost.TestHost()
        invalid = pylink.Vcard(other.SelfCard(ENT, CARD))
        other.Destroy()
        card = self.host.SelfCard(ENT, CARD)
        self.assertEqual(pylink.Vcard(card), card)
        for name, expected in VCARD_TABLE.items():
            with self.subTest(name=name):
                self.assertEqual(getattr(card, name), expected)
                with self.assertRaises(ReferenceError):
                    getattr(invalid, name)
        self.assertIsInstance(card.Sex, pylink.SexType)
        self.assertEqual(card.GetClientType(), pylink.ClientType.Enterprise)
        self.assertEqual(self.host.SelfCard(PE, "<query/>").GetClientType(), pylink.ClientType.Personal)
        self.assertTrue(card.IsValid() and card)
        self.assertFalse(invalid.IsValid() or invalid)
        self.assertIn("Nick", repr(card))
        self.assertIn("stale", repr(invalid))
        with self.assertRaises(ReferenceError):
            invalid.GetClientType()
        with self.assertRaises(TypeError):
            pylink.Vcard()

    def test_sex_and_sms(self):
        cases = [("<sex>1</sex>", pylink.SexType.Male), ("<sex>0</sex>", pylink.SexType.Unknown),
                 ("", pylink.SexType.Unknown), ("<sex>x</sex>", 72)]
        for xml, sex in cases:
            with self.subTest(xml=xml):
                self.host.CallWithCard("<query>%s</query>" % xml, lambda c: self.assertEqual(c.Sex, sex))
        for xml, sms, left in [("<smsleft>0.0.0</smsleft>", True, "0.0.0"), ("", True, ""),
                               ("<smsleft>1.2.0</smsleft>", False, "1.2.0")]:
            with self.subTest(xml=xml):
                self.host.CallWithCard("<query>%s</query>" % xml,
                                       lambda c: self.assertEqual((c.Sms, c.SmsLeft), (sms, left)))

    def test_callback_card_dies_when_the_callback_returns(self):
        kept = []
        self.host.CallWithCard(CARD, lambda c: kept.append((c, c.Nickname, c.GetClientType())))
        card, nickname, kind = kept[0]
        self.assertEqual((nickname, kind), ("Nick", pylink.ClientType.Personal))
        self.assertFalse(card.IsValid())
        with self.assertRaises(ReferenceError):
            card.Nickname

    def test_own_card_changes_show_and_die_with_the_agent(self):
        card = self.host.SelfCard(ENT, CARD)
        self.host.SelfCard(ENT, "<query><nickname>\u65b0</nickname><companyhomepage/></query>")
        self.assertEqual((card.Nickname, card.CompanyHomepage), ("\u65b0", ""))
        self.host.Destroy()
        self.assertFalse(card)
        with self.assertRaises(ReferenceError):
            card.Fid


if __name__ == "__main__":
    unittest.main()
