"""SearchResult owns a copy of a search answer: user and cluster results read as sent, cards of the other kind
or outside the result are invalid, and cards keep their copy alive after the SearchResult is gone."""
import gc
import unittest

import pylink
import pylink_testhost

USERS = ("<iq type='result' from='search.imps' id='{id}'><query xmlns='jabber:iq:newsearch' page='1/3' total='42'>"
         "<item><nickname>A</nickname><mp>139</mp><fid>1</fid><age>30</age><city>C</city></item>"
         "<item><nickname>B</nickname></item></query></iq>")
CLUSTERS = ("<iq type='result' from='cluster.ean.krvn' id='{id}'><query xmlns='jabber:x:clustersearch' "
            "group-count='7'><item jid='a@cluster.ean.krvn' p='pa'><nickname>A</nickname><member>3/50</member>"
            "</item><item jid='b@cluster.ean.krvn'><nickname>B</nickname></item>"
            "<item jid='c@cluster.ean.krvn'><nickname>C</nickname></item></query></iq>")


class SearchResultTest(unittest.TestCase):
    def setUp(self):
        self.host = pylink_testhost.TestHost()
        self.host.SignIn()

    def tearDown(self):
        self.host.Destroy()
        gc.collect()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def search(self, pe, answer):
        request = self.host.StartSearch(pe)
        self.host.Feed(answer.replace("{id}", request))
        return self.host.TakeSearchResult()

    def test_cluster_result(self):
        r = self.search(True, CLUSTERS)
        self.assertEqual((r.IsValid(), r.IsClusterResult(), r.Count, r.PageAndTotal, r.ItemTotal),
                         (True, True, 3, "", "7"))
        cards = [r.GetClusterVcard(i) for i in range(3)]
        self.assertEqual([c.Id for c in cards], ["a@cluster.ean.krvn", "b@cluster.ean.krvn", "c@cluster.ean.krvn"])
        self.assertEqual((cards[0].Nickname, cards[0].PValue, cards[0].Members, cards[0].MemberLimit),
                         ("A", "pa", 3, 50))
        # The copy carries no SMS or message setting, upload address or destruction time.
        self.assertEqual((cards[0].SmsSetting, cards[0].MsgSetting, cards[0].SetPortraitUrl, cards[0].DestroyTime),
                         (0, 0, "", ""))
        for index in [-1, 3, 1000]:
            with self.subTest(index=index):
                self.assertFalse(r.GetClusterVcard(index).IsValid())
        self.assertFalse(r.GetVcard(0).IsValid())
        self.assertIn("clusters 3", repr(r))

    def test_user_result(self):
        r = self.search(False, USERS)
        self.assertEqual((r.IsClusterResult(), r.Count, r.PageAndTotal, r.ItemTotal), (False, 2, "1/3", "42"))
        nicknames = sorted(r.GetVcard(i).Nickname for i in range(2))
        self.assertEqual(nicknames, ["A", "B"])
        a = next(r.GetVcard(i) for i in range(2) if r.GetVcard(i).Nickname == "A")
        self.assertEqual((a.Mp, a.Fid, a.UserId, a.Age), ("139", "", "", ""))
        for index in [-1, 2]:
            self.assertFalse(r.GetVcard(index).IsValid())
        self.assertFalse(r.GetClusterVcard(0).IsValid())

    def test_cards_keep_their_copy_alive(self):
        r = self.search(True, CLUSTERS)
        copy = pylink.SearchResult(r)
        self.assertEqual(copy, r)
        card = r.GetClusterVcard(2)
        from_copy = copy.GetClusterVcard(2)
        self.assertNotEqual(card, from_copy)  # two copies, two records
        del r
        gc.collect()
        self.assertEqual((card.IsValid(), card.Id), (True, "c@cluster.ean.krvn"))
        self.assertEqual((copy.Count, from_copy.Nickname), (3, "C"))
        del copy, from_copy
        gc.collect()
        self.assertEqual(card.Nickname, "C")
        del card
        gc.collect()
        self.assertEqual(pylink_testhost.LiveHandles(), 0)

    def test_agent_destroyed(self):
        r = self.search(True, CLUSTERS)
        card = r.GetClusterVcard(0)
        self.host.Destroy()
        self.assertFalse(card.IsValid())
        self.assertFalse(r.GetClusterVcard(0).IsValid())
        self.assertEqual(r.Count, 3)

    def test_invalid_and_argument_errors(self):
        self.assertFalse(self.host.TakeSearchResult().IsValid())
        empty = self.host.TakeSearchResult()
        self.assertEqual((empty.Count, empty.PageAndTotal, bool(empty), empty.GetVcard(0).IsValid()), (0, "", False, False))
        with self.assertRaises(TypeError):
            pylink.SearchResult()
        with self.assertRaises(TypeError):
            empty.GetVcard("0")


if __name__ == "__main__":
    unittest.main()
