// ExternalInterface XML: building and reading requests and answers.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "qflashcall.h"
#include "qflashxml.h"

namespace qflash {

// Turns host calls and scene values into XML text and back. Writing goes through AppendValueXml,
// which InvokeXml repeats for each argument and ValueXml uses once; reading goes through ParseXml
// and then ValueOf, which ParseInvoke and ParseValue share, so a value written here has an element
// name that the reader knows. The functions keep no state between calls, and the two parsers touch
// their outputs only after the whole input has been accepted.
Value Value::String(std::string text) {
    Value v;
    v.type = Type::String;
    v.text = std::move(text);
    return v;
}
Value Value::Number(double number) {
    Value v;
    v.type = Type::Number;
    v.number = number;
    return v;
}
Value Value::Boolean(bool value) {
    Value v;
    v.type = Type::Boolean;
    v.boolean = value;
    return v;
}
Value Value::Null() {
    Value v;
    v.type = Type::Null;
    return v;
}

namespace {

std::string NumberText(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool ParseNumber(const std::string& text, double* number) {
    if (text == "NaN") {
        *number = std::nan("");
        return true;
    }
    if (text == "Infinity" || text == "-Infinity") {
        *number = text[0] == '-' ? -INFINITY : INFINITY;
        return true;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [stop, ec] = std::from_chars(begin, end, *number);
    // The whole text must be used: "12px" stops at the p and is refused, as is a number too large
    // for a double.
    return ec == std::errc() && stop == end && !text.empty();
}

// Refuses nested elements before looking at the name, so a string's text is its complete content.
// Attributes are ignored, and an element name outside this list fails the whole request or answer.
bool ValueOf(const XmlElement& e, Value* value) {
    if (!e.children.empty()) return false;
    if (e.name == "string") {
        *value = Value::String(e.text);
        return true;
    }
    if (e.name == "number") {
        double number = 0;
        if (!ParseNumber(e.text, &number)) return false;
        *value = Value::Number(number);
        return true;
    }
    if (e.name == "true" || e.name == "false") {
        *value = Value::Boolean(e.name == "true");
        return true;
    }
    if (e.name == "null") {
        *value = Value::Null();
        return true;
    }
    if (e.name == "undefined") {
        *value = Value();
        return true;
    }
    return false;
}

const XmlLimits kCallLimits{256 * 1024, 16, 4096};

}  // namespace

namespace {

void AppendValueXml(const Value& value, std::string* out) {
    switch (value.type) {
        case Value::Type::String:
            out->append("<string>");
            AppendXmlText(value.text, out);
            out->append("</string>");
            return;
        case Value::Type::Number: out->append("<number>" + NumberText(value.number) + "</number>"); return;
        case Value::Type::Boolean: out->append(value.boolean ? "<true/>" : "<false/>"); return;
        case Value::Type::Null: out->append("<null/>"); return;
        case Value::Type::Undefined: break;
    }
    out->append("<undefined/>");
}

}  // namespace

std::string ValueXml(const Value& value) {
    std::string xml;
    AppendValueXml(value, &xml);
    return xml;
}

std::string InvokeXml(std::string_view name, const std::vector<Value>& arguments) {
    // One buffer of about the right size: an argument may be hundreds of KiB.
    size_t size = name.size() + 64;
    // Only an estimate: escaping can make the text longer, and the string then grows as usual.
    for (const Value& argument : arguments) size += argument.text.size() + 32;
    std::string xml;
    xml.reserve(size);
    xml.append("<invoke name=\"");
    AppendXmlText(name, &xml);
    xml.append("\"  returntype=\"xml\"><arguments>");
    for (const Value& argument : arguments) AppendValueXml(argument, &xml);
    xml.append("</arguments></invoke>");
    return xml;
}

bool ParseInvoke(std::string_view xml, std::string* name, std::vector<Value>* arguments) {
    XmlElement root;
    if (!ParseXml(xml, kCallLimits, &root, nullptr) || root.name != "invoke") return false;
    const std::string* called = root.Attribute("name");
    if (!called || called->empty()) return false;
    std::vector<Value> values;
    // A request without an argument list is accepted as a call with no arguments.
    if (const XmlElement* list = root.Child("arguments")) {
        if (list->children.size() > static_cast<size_t>(kMaxArguments)) return false;
        for (const XmlElement& e : list->children) {
            Value v;
            // One unreadable argument refuses the request, since dropping it would shift the later
            // ones.
            if (!ValueOf(e, &v)) return false;
            values.push_back(std::move(v));
        }
    }
    // Either output may be null when the caller does not need it.
    if (name) *name = *called;
    if (arguments) *arguments = std::move(values);
    return true;
}

bool ParseValue(std::string_view xml, Value* value) {
    XmlElement root;
    Value v;
    if (!ParseXml(xml, kCallLimits, &root, nullptr) || !ValueOf(root, &v)) return false;
    if (value) *value = std::move(v);
    return true;
}

}  // namespace qflash
