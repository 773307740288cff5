// ExternalInterface values and the XML that carries them between a host and a movie's scene: requests
// (<invoke name="f" returntype="xml"><arguments>...</arguments></invoke>) and answers (<string>, <number>,
// <true/>, <false/>, <null/>, <undefined/>). Reading is bounded: 256 KiB, depth 16, 64 arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qflash {

struct Value {
    enum class Type { Undefined, Null, Boolean, Number, String };
    Type type = Type::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8

    static Value String(std::string text);
    static Value Number(double number);
    static Value Boolean(bool value);
    static Value Null();
    bool operator==(const Value&) const = default;
};

inline constexpr int kMaxArguments = 64;

// One value as its element; numbers in decimal, integers without a fraction.
std::string ValueXml(const Value& value);
// A request for the function with the arguments; the name is escaped.
std::string InvokeXml(std::string_view name, const std::vector<Value>& arguments);
// False for a request that is not one, or that passes the bounds.
bool ParseInvoke(std::string_view xml, std::string* name, std::vector<Value>* arguments);
// False for an answer that is not one value element.
bool ParseValue(std::string_view xml, Value* value);

}  // namespace qflash
