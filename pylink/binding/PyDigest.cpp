/*
 * Binds the digest, cipher and lunar-date functions to Python names. Boost.Python calls most of
 * them directly and converts arguments and results, which needs the text and byte conversions
 * registered before the first call. The lunar date alone passes through an adapter, which unpacks
 * its result structure into a plain tuple.
 */
#include "pylink/binding/PylinkDigest.h"
#include "pylink/binding/PyValueClass.h"

namespace bp = boost::python;

namespace pylink {

namespace {

bp::tuple LunarTuple(const TextArg& date) {
    const LunarDate d = GetLunarDate(date);
    return bp::make_tuple(d.result, d.date, d.extra);
}

}  // namespace

void RegisterDigestFunctions() {
    bp::def("Encrypt", &Encrypt, bp::args("key", "text"),
            "encrypt text, \n:param key, a bytes object of key (16 bytes or more), \n:param text, a string "
            "object to be encrypted");
    bp::def("Decrypt", &Decrypt, bp::args("key", "cipher"),
            "decrypt cipher text that was produced by Encrypt,\n:param key, a bytes object of key, \n:param "
            "cipher, a bytes object to be decrypted");
    bp::def("MD5", &MD5, bp::args("text"), "MD5 of the text as 32 upper-case hexadecimal digits");
    bp::def("EncryptPasswordV4", &EncryptPasswordV4, bp::args("password", "userid", "domain"),
            "version-4 password digest: 40 lower-case hexadecimal digits");
    // Python gets the adapter under the library function's own name, so scripts see the tuple and
    // not LunarDate.
    bp::def("GetLunarDate", &LunarTuple, bp::args("date"),
            "(result, lunar date YYYYMMDD, 0) for a date YYYYMMDD; (0, '', 0) when it cannot be converted");
}

}  // namespace pylink
