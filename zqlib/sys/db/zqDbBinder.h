// zqDbBinder: the values for the "?" placeholders of one statement, applied by position (the first value to
// parameter 1). Values are ints or wide strings, up to ten of them, copied when the binder is built; copies
// of a binder share those immutable values and may be used on any thread. An empty binder binds nothing, so
// every placeholder stays NULL.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

struct sqlite3_stmt;

namespace zqsys::zqsqlite3 {

// Binds the whole text as UTF-8, every code point as it stands (U+0000, U+FEFF); true when SQLite accepted it.
bool BindText(sqlite3_stmt* statement, int index, std::wstring text);
// True when SQLite accepted the value.
bool BindInt(sqlite3_stmt* statement, int index, int value);

class zqDbBinder {
public:
    class zqDbBinderImplBase {
      public:
        // Binds every value; false at the first binding SQLite refuses.
        virtual bool BindTo(sqlite3_stmt* statement) const = 0;
        virtual ~zqDbBinderImplBase() = default;
    };

    template <class Tuple>
    class zqDbBinderImpl;

    zqDbBinder() = default;

    // Bind(1, L"text", name, ...): each value must be an int or convertible to std::wstring.
    template <class... Values>
    static zqDbBinder Bind(const Values&... values);

    bool IsEmpty() const { return !m_impl; }
    // True for an empty binder.
    bool BindTo(sqlite3_stmt* statement) const { return !m_impl || m_impl->BindTo(statement); }

private:
    explicit zqDbBinder(std::shared_ptr<const zqDbBinderImplBase> impl) : m_impl(std::move(impl)) {}

    std::shared_ptr<const zqDbBinderImplBase> m_impl;
};

namespace binder_detail {

template <class T>
using Element = std::conditional_t<std::is_same_v<T, int>, int, std::wstring>;

template <class T>
constexpr bool kBindable = std::is_same_v<T, int> || std::is_convertible_v<const T&, std::wstring>;

inline bool BindOne(sqlite3_stmt* statement, int index, int value) {
    return BindInt(statement, index, value);
}
inline bool BindOne(sqlite3_stmt* statement, int index, const std::wstring& value) {
    return BindText(statement, index, value);
}

}  // namespace binder_detail

template <class Tuple>
class zqDbBinder::zqDbBinderImpl : public zqDbBinderImplBase {
public:
    explicit zqDbBinderImpl(Tuple values) : m_values(std::move(values)) {}

    bool BindTo(sqlite3_stmt* statement) const override {
        return BindFromLast(statement, std::make_index_sequence<std::tuple_size_v<Tuple>>());
    }

private:
    // The last value goes first, down to the first value at parameter 1; the first refusal stops the rest.
    template <std::size_t... I>
    bool BindFromLast(sqlite3_stmt* statement, std::index_sequence<I...>) const {
        constexpr std::size_t n = sizeof...(I);
        bool ok = true;
        ((ok = ok &&
               binder_detail::BindOne(statement, static_cast<int>(n - I), std::get<n - 1 - I>(m_values))),
         ...);
        return ok;
    }

    const Tuple m_values;
};

template <class... Values>
zqDbBinder zqDbBinder::Bind(const Values&... values) {
    static_assert(sizeof...(Values) >= 1 && sizeof...(Values) <= 10, "a binder holds 1 to 10 values");
    static_assert((binder_detail::kBindable<Values> && ...), "a binder binds ints and wide strings only");
    using Tuple = std::tuple<binder_detail::Element<Values>...>;
    return zqDbBinder(std::make_shared<const zqDbBinderImpl<Tuple>>(Tuple(values...)));
}

}  // namespace zqsys::zqsqlite3
