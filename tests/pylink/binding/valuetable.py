"""The check that the tables of value-class tests run for each name: an exact value (bytes stay bytes, str stays
str) or, for STALE, a ReferenceError."""

STALE = ReferenceError


def check(test, obj, name, expected):
    if expected is STALE:
        with test.assertRaises(ReferenceError):
            getattr(obj, name)
    else:
        value = getattr(obj, name)
        test.assertEqual(value, expected)
        test.assertIs(type(value) is bytes, type(expected) is bytes)
