/*
 * Converts text and bytes between Python and C++ for the bindings. On the way out, Text becomes
 * str and Bytes becomes bytes. On the way in, a convertible check picks the argument type and
 * Construct() builds it. RegisterConversions() installs it all, together with the translator that
 * turns StaleObject into ReferenceError.
 */
#include "pylink/binding/PyConvert.h"

#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/PylinkText.h"

#include <cstring>

namespace bp = boost::python;

namespace pylink {

namespace {

// Bytes that are not valid UTF-8 do not fail: surrogateescape maps 0xFF to U+DCFF, and ReadBytes()
// turns that back into 0xFF.
PyObject* DecodeText(const std::string& bytes) {
    return PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
}

struct TextToPython {
    static PyObject* convert(const Text& text) { return DecodeText(text.bytes); }
    static const PyTypeObject* get_pytype() { return &PyUnicode_Type; }
};

struct BytesToPython {
    static PyObject* convert(const Bytes& bytes) {
        return PyBytes_FromStringAndSize(bytes.bytes.data(), static_cast<Py_ssize_t>(bytes.bytes.size()));
    }
    static const PyTypeObject* get_pytype() { return &PyBytes_Type; }
};

// The bytes of a str (UTF-8 with surrogateescape) or a bytes-like object; false with a Python error set.
bool ReadBytes(PyObject* source, std::string& out) {
    if (PyUnicode_Check(source)) {
        PyObject* encoded = PyUnicode_AsEncodedString(source, "utf-8", "surrogateescape");
        if (encoded == nullptr) {
            return false;
        }
        out.assign(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
        Py_DECREF(encoded);
        return true;
    }
    // Fails for an object without a contiguous buffer. The view has to be released after copying,
    // since it locks the exporter; a bytearray could not be resized meanwhile.
    Py_buffer view;
    if (PyObject_GetBuffer(source, &view, PyBUF_SIMPLE) != 0) {
        return false;
    }
    out.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
    PyBuffer_Release(&view);
    return true;
}

// Returning null rejects the argument. A memoryview is refused here but accepted for BytesArg.
void* TextConvertible(PyObject* source) {
    return PyUnicode_Check(source) || PyBytes_Check(source) || PyByteArray_Check(source) ? source : nullptr;
}

void* BytesConvertible(PyObject* source) {
    return PyUnicode_Check(source) || PyObject_CheckBuffer(source) ? source : nullptr;
}

void* MaybeTextConvertible(PyObject* source) { return source == Py_None ? source : TextConvertible(source); }

template <typename T>
void Construct(PyObject* source, bp::converter::rvalue_from_python_stage1_data* data) {
    // Boost.Python supplies raw storage and destroys the object in it only once data->convertible
    // points there. That assignment must therefore follow the placement new; on an earlier throw
    // no destructor runs on unbuilt memory.
    void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<T>*>(data)->storage.bytes;
    std::string bytes;
    if constexpr (std::is_same_v<T, MaybeTextArg>) {
        if (source == Py_None) {
            new (storage) T{};
            data->convertible = storage;
            return;
        }
    }
    if (!ReadBytes(source, bytes)) {
        bp::throw_error_already_set();
    }
    if constexpr (std::is_same_v<T, MaybeTextArg>) {
        // The four bytes of "ab\0c" are refused here, as code reading up to a zero would see only
        // "ab". BytesArg keeps all four.
        if (bytes.find('\0') != std::string::npos) {
            PyErr_SetString(PyExc_ValueError, "embedded zero byte in a text argument");
            bp::throw_error_already_set();
        }
        // The true marks a text that was given, even an empty one; None leaves the defaults.
        new (storage) T{std::move(bytes), true};
        data->convertible = storage;
        return;
    }
    if constexpr (std::is_same_v<T, TextArg>) {
        if (bytes.find('\0') != std::string::npos) {
            PyErr_SetString(PyExc_ValueError, "embedded zero byte in a text argument");
            bp::throw_error_already_set();
        }
    }
    new (storage) T{std::move(bytes)};
    data->convertible = storage;
}

const PyTypeObject* StrType() { return &PyUnicode_Type; }

void TranslateStale(const StaleObject& e) { PyErr_SetString(PyExc_ReferenceError, e.what()); }

}  // namespace

// The handle takes over the new reference and throws if decoding returned null.
bp::object ToStr(const std::string& bytes) { return bp::object(bp::handle<>(DecodeText(bytes))); }

void RegisterConversions() {
    // A second call would add the same converters to the global registry again.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    bp::to_python_converter<Text, TextToPython, true>();
    bp::to_python_converter<Bytes, BytesToPython, true>();
    bp::converter::registry::push_back(&TextConvertible, &Construct<TextArg>, bp::type_id<TextArg>(), &StrType);
    bp::converter::registry::push_back(&MaybeTextConvertible, &Construct<MaybeTextArg>, bp::type_id<MaybeTextArg>(),
                                       &StrType);
    bp::converter::registry::push_back(&BytesConvertible, &Construct<BytesArg>, bp::type_id<BytesArg>(),
                                       &StrType);
    bp::register_exception_translator<StaleObject>(&TranslateStale);
}

}  // namespace pylink
