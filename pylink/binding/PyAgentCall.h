// Agent methods as Python sees them: after the outermost call into the library, the first error a callback
// raised during it comes out of the method (later ones went to sys.unraisablehook).
#pragma once

#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/VexaAgent.h"

#include <boost/python.hpp>

#include <cstdint>
#include <thread>
#include <type_traits>

namespace pylink {

// Raises the error a callback kept during the call that just returned (outermost calls only).
void RaiseKept(const AgentLinkPtr& link);
// The method raised an error of its own, which wins; what a callback raised is reported, not lost.
void RaiseKeptAsUnraisable(const AgentLinkPtr& link);

// Runs fn (a call of an Agent method); after the outermost call into the library, raises what a callback raised.
template <typename R, typename Fn>
R RunOuter(const VexaAgent& self, Fn&& fn) {
    const AgentLinkPtr link = self.link();
    const bool outer = !link || link->busy == std::thread::id();
    auto raise_if = [&] {
        if (outer) {
            RaiseKept(link);
            if (self.link() != link) {
                RaiseKept(self.link());
            }
        }
    };
    auto guarded = [&]() -> R {
        try {
            return fn();
        } catch (...) {
            if (outer) {
                RaiseKeptAsUnraisable(link);
            }
            throw;
        }
    };
    if constexpr (std::is_void_v<R>) {
        guarded();
        raise_if();
    } else {
        R result = guarded();
        raise_if();
        return result;
    }
}

// A registered Agent method (a member function, const or not, or a function taking the agent first).
template <auto M>
struct Outer;

template <typename C, typename R, typename... A, R (C::*M)(A...)>
struct Outer<M> {
    static R Call(C& self, A... args) { return RunOuter<R>(self, [&]() -> R { return (self.*M)(args...); }); }
};

template <typename C, typename R, typename... A, R (C::*M)(A...) const>
struct Outer<M> {
    static R Call(C& self, A... args) { return RunOuter<R>(self, [&]() -> R { return (self.*M)(args...); }); }
};

template <typename C, typename R, typename... A, R (*F)(C&, A...)>
struct Outer<F> {
    static R Call(C& self, A... args) { return RunOuter<R>(self, [&]() -> R { return F(self, args...); }); }
};

// A Python int as a 32-bit value (its low bits); another type raises TypeError.
inline int32_t IntOf(const boost::python::object& value) {
    const long long n = PyLong_AsLongLong(value.ptr());
    if (n == -1 && PyErr_Occurred() != nullptr) {
        boost::python::throw_error_already_set();
    }
    return static_cast<int32_t>(n);
}

// Adds a method that enters the library to the Python class Agent (cls).
template <auto M, typename Keywords>
void DefAgent(boost::python::object& cls, const char* name, const Keywords& keywords, const char* doc = nullptr) {
    boost::python::objects::add_to_namespace(
        cls, name, boost::python::make_function(&Outer<M>::Call, boost::python::default_call_policies(), keywords),
        doc);
}

// Adds a plain function (self first) to the Python class Agent.
template <typename F, typename Keywords>
void DefPlain(boost::python::object& cls, const char* name, F f, const Keywords& keywords, const char* doc = nullptr) {
    boost::python::objects::add_to_namespace(
        cls, name, boost::python::make_function(f, boost::python::default_call_policies(), keywords), doc);
}

}  // namespace pylink
