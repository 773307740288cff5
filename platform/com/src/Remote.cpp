// IDispatch calls across processes of one user, over Unix stream sockets in the user's private runtime folder.
//
// Frame: 32-bit little-endian length, then the message. Requests: create (IID), query (handle, IID), invoke
// (handle, DISPID, flags, arguments last first) and release (handle); every request gets one answer that starts
// with the HRESULT. Objects cross as handles into the serving connection's table; only the server hands out
// objects. Both ends check that the peer runs as the same user.
#include "Remote.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <qwin32.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace quillo::com {

namespace remote {
namespace {

// Limits on what a peer can make this end allocate or hold. A text at kMaxText would take 1048576
// * 4 = 4194304 bytes, the whole of kMaxFrame, so with the fields around it the frame limit is
// reached first.
constexpr uint32_t kMaxFrame = 4u << 20;
constexpr uint32_t kMaxText = 1u << 20;
constexpr uint32_t kMaxArgs = 64;
constexpr size_t kMaxHandles = 4096;

enum Op : uint8_t { kCreate = 1, kQuery = 2, kInvoke = 3, kRelease = 4 };
// Says how an argument is passed, ahead of its value. kByRefVariant marks a reference to a whole
// VARIANT, whose type the callee may change; with kByRef the type is fixed. Connection::Invoke
// tests against kByRefVariant as the highest value.
enum ArgKind : uint8_t { kByValue = 0, kByRef = 1, kByRefVariant = 2 };

// Builds a message from consecutive fields with no names or padding, so Reader must be called in
// the same order and with the same widths.
class Writer {
 public:
  void U8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void Guid(REFGUID g) { Raw(&g, sizeof(GUID)); }
  // Writes a presence byte, the length, then four bytes per character. Hi takes 1 + 4 + 8 = 13
  // bytes; a null string takes 5, with presence 0, which keeps it distinct from an empty one.
  void Text(BSTR s) {
    U8(s ? 1 : 0);
    UINT len = SysStringLen(s);
    U32(len);
    for (UINT i = 0; i < len; ++i) U32(static_cast<uint32_t>(s[i]));
  }
  const std::string& data() const { return buf_; }

 private:
  void Raw(const void* p, size_t n) { buf_.append(static_cast<const char*>(p), n); }  // x86-64: little endian
  std::string buf_;
};

// Reads fields back in the order Writer put them. The first short read makes ok() false for good
// and later reads give zero, so callers can read several fields and test once. It keeps a
// reference to the buffer, which must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& buf) : buf_(buf) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == buf_.size(); }
  uint8_t U8() { return Get<uint8_t>(); }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  GUID Guid() { return Get<GUID>(); }
  // Null text stays null; false for a malformed or oversized text.
  bool Text(BSTR* out) {
    *out = nullptr;
    bool present = U8() != 0;
    uint32_t len = U32();
    // The length is checked against the bytes left before allocating: with 40 bytes left, a length
    // of 11 would need 44 and fails.
    if (!ok_ || len > kMaxText || static_cast<size_t>(len) * 4 > buf_.size() - pos_) return Fail();
    if (!present) return len == 0 || Fail();
    BSTR s = SysAllocStringLen(nullptr, len);
    if (!s) return Fail();
    for (uint32_t i = 0; i < len; ++i) {
      uint32_t c = U32();
      if (c > 0x10FFFF) {
        SysFreeString(s);
        return Fail();
      }
      s[i] = static_cast<OLECHAR>(c);
    }
    *out = s;
    return true;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  // A value as Writer stored it; zero once the data is short.
  template <class T>
  T Get() {
    T v{};
    Raw(&v, sizeof v);
    return v;
  }
  void Raw(void* p, size_t n) {
    // pos_ never passes the end, so the subtraction cannot wrap.
    if (!ok_ || buf_.size() - pos_ < n) {
      ok_ = false;
      std::memset(p, 0, n);
      return;
    }
    std::memcpy(p, buf_.data() + pos_, n);
    pos_ += n;
  }
  const std::string& buf_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// send may take part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL turns a
// closed peer into an error return; without it SIGPIPE would by default end the process.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool SendFrame(int fd, const std::string& payload) {
  uint32_t len = static_cast<uint32_t>(payload.size());
  return payload.size() <= kMaxFrame && WriteAll(fd, reinterpret_cast<const char*>(&len), 4) &&
         WriteAll(fd, payload.data(), payload.size());
}

bool RecvFrame(int fd, std::string* payload) {
  uint32_t len = 0;
  // The limit is applied before resize, so a bad length cannot ask for a huge buffer. After a
  // refusal the stream is out of step, and both callers stop using the connection.
  if (!ReadAll(fd, reinterpret_cast<char*>(&len), 4) || len > kMaxFrame) return false;
  payload->resize(len);
  return ReadAll(fd, payload->data(), len);
}

// The kernel supplies these credentials, not the peer; the peer's effective user id must equal
// ours.
bool PeerIsSameUser(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

bool EndpointAddress(REFCLSID clsid, sockaddr_un* addr, std::string* path) {
  std::string folder = ClassEndpointFolder();
  if (folder.empty()) return false;
  *path = folder + "/" + ToUtf8(GuidToString(clsid));
  // The path needs room for its terminator: sun_path has 108 bytes on Linux, so 107 is the longest
  // length that passes.
  if (path->size() >= sizeof(addr->sun_path)) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->c_str(), path->size() + 1);
  return true;
}

// Values with VT_ARRAY or VT_BYREF set match no case and are refused, as are types such as
// VT_DECIMAL that this format does not carry.
bool IsPlainType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_DATE: case VT_BOOL:
    case VT_ERROR: case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// Objects leave the server as handles; the client turns handles back into proxies.
using ExportObject = std::function<uint32_t(IUnknown*)>;
using ImportObject = std::function<IDispatch*(uint32_t)>;

// Writes the type code and then a payload that depends on it; VT_EMPTY and VT_NULL have none. An
// empty exporter means objects may not be sent, apart from null, which goes as handle 0.
bool EncodeValue(Writer& w, const VARIANT& v, const ExportObject& exporter) {
  if (!IsPlainType(v.vt)) return false;
  w.U16(v.vt);
  switch (v.vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_BSTR: w.Text(v.bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (!v.punkVal) {
        w.U32(0);
      } else if (!exporter) {
        return false;  // clients do not hand objects to servers
      } else {
        uint32_t handle = exporter(v.punkVal);
        if (handle == 0) return false;
        w.U32(handle);
      }
      break;
    default: w.U64(static_cast<uint64_t>(v.llVal)); break;  // the integer and real types share the union
  }
  return true;
}

// Reads what EncodeValue wrote. out->vt is set last, so after a failure out is still VT_EMPTY and
// owns nothing. With an empty importer a nonzero handle is refused, which is how the server treats
// requests.
bool DecodeValue(Reader& r, VARIANT* out, const ImportObject& importer) {
  VariantInit(out);
  VARTYPE vt = r.U16();
  if (!r.ok() || !IsPlainType(vt)) return false;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_BSTR:
      if (!r.Text(&out->bstrVal)) return false;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      uint32_t handle = r.U32();
      if (!r.ok()) return false;
      if (handle != 0) {
        if (!importer) return false;
        out->pdispVal = importer(handle);
        if (!out->pdispVal) return false;
        // The importer returns an IDispatch, so a handle sent as VT_UNKNOWN also arrives as
        // VT_DISPATCH.
        vt = VT_DISPATCH;
      }
      break;
    }
    default: {
      uint64_t raw = r.U64();
      if (!r.ok()) return false;
      out->llVal = static_cast<LONGLONG>(raw);
      // Only the bytes of the type carry meaning; clear the rest for a stable value.
      VARIANT trimmed;
      VariantInit(&trimmed);
      // Copies as many bytes as the type has: 2 for VT_BOOL, 8 for VT_DATE, and 4 for those not
      // listed, such as VT_I4 and VT_R4.
      std::memcpy(&trimmed.llVal, &out->llVal,
                  vt == VT_I1 || vt == VT_UI1 ? 1 : vt == VT_I2 || vt == VT_UI2 || vt == VT_BOOL ? 2
                  : vt == VT_I8 || vt == VT_UI8 || vt == VT_R8 || vt == VT_DATE               ? 8
                                                                                               : 4);
      out->llVal = trimmed.llVal;
      break;
    }
  }
  out->vt = vt;
  return true;
}

// ---------------------------------------------------------------------------------------------- client side

class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel() { ::close(fd_); }
  // Holding the mutex from send to receive pairs each reply with its request when several threads
  // share the channel. After a failure the position in the stream is unknown, so broken_ makes
  // later calls fail at once.
  HRESULT Call(const std::string& request, std::string* reply) {
    std::lock_guard lock(mutex_);
    if (broken_) return RPC_E_DISCONNECTED;
    if (!SendFrame(fd_, request) || !RecvFrame(fd_, reply)) {
      broken_ = true;
      return RPC_E_DISCONNECTED;
    }
    return S_OK;
  }
  // For requests whose outcome does not matter. It still waits for the answer, which would
  // otherwise be read as the reply to the next call.
  void Post(const std::string& request) {
    std::string reply;
    Call(request, &reply);
  }

 private:
  int fd_;
  std::mutex mutex_;
  bool broken_ = false;
};

HRESULT MakeProxy(const std::shared_ptr<Channel>& channel, uint32_t handle, REFIID riid, void** ppv);

// Sends a request whose reply is a result and an object handle, and answers a proxy for that object.
HRESULT CallForProxy(const std::shared_ptr<Channel>& channel, const std::string& request, REFIID riid, void** ppv) {
  std::string reply;
  HRESULT hr = channel->Call(request, &reply);
  if (FAILED(hr)) return hr;
  Reader r(reply);
  hr = static_cast<HRESULT>(r.U32());
  // Both words are read before hr is tested, because Connection::Fail sends a zero handle after
  // the error.
  uint32_t handle = r.U32();
  if (!r.ok()) return RPC_E_SERVERFAULT;
  if (FAILED(hr)) return hr;
  return MakeProxy(channel, handle, riid, ppv);
}

// The client's view of one object in the server's table.
class RemoteObject : public DispatchObject<IDispatch> {
 public:
  RemoteObject(std::shared_ptr<Channel> channel, uint32_t handle) : channel_(std::move(channel)), handle_(handle) {}
  // Gives up this proxy's entry in the server's table. If the channel is broken the request is
  // dropped; the server clears the table when the connection ends.
  ~RemoteObject() override {
    Writer w;
    w.U8(kRelease);
    w.U32(handle_);
    channel_->Post(w.data());
  }

  // Sends the arguments, waits for the reply and copies the result and by-reference values back. A
  // by-reference argument crosses as its present value, except that an object stays here; the
  // server gives the callee a slot of its own and returns the slot's final content. Positions stay
  // as in rgvarg, last argument first, on both ends.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    UINT count = params ? params->cArgs : 0;
    if (count > kMaxArgs) return DISP_E_BADPARAMCOUNT;
    if (params && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    if (count > 0 && !params->rgvarg) return E_INVALIDARG;
    Writer w;
    w.U8(kInvoke);
    w.U32(handle_);
    w.U32(static_cast<uint32_t>(member));
    w.U16(flags);
    w.U32(count);
    for (UINT i = 0; i < count; ++i) {
      const VARIANT& arg = params->rgvarg[i];
      if (!(arg.vt & VT_BYREF)) {
        w.U8(kByValue);
        if (!EncodeValue(w, arg, nullptr)) return DISP_E_BADVARTYPE;
        continue;
      }
      if (!arg.byref) return E_INVALIDARG;
      VARTYPE base = arg.vt & VT_TYPEMASK;
      VARIANT current;
      VariantInit(&current);
      if (base == VT_VARIANT) {
        w.U8(kByRefVariant);
        if (FAILED(VariantCopyInd(&current, arg.pvarVal))) return DISP_E_BADVARTYPE;
      } else {
        w.U8(kByRef);
        if (base == VT_DISPATCH || base == VT_UNKNOWN) {
          current.vt = base;  // an object the caller holds stays here; the server sees an empty slot
        } else if (FAILED(VariantCopyInd(&current, &arg))) {
          return DISP_E_BADVARTYPE;
        }
      }
      bool encoded = EncodeValue(w, current, nullptr);
      VariantClear(&current);
      if (!encoded) return DISP_E_BADVARTYPE;
    }
    std::string reply;
    HRESULT hr = channel_->Call(w.data(), &reply);
    if (FAILED(hr)) return hr;
    Reader r(reply);
    hr = static_cast<HRESULT>(r.U32());
    auto importer = [this](uint32_t handle) -> IDispatch* {
      IDispatch* proxy = nullptr;
      MakeProxy(channel_, handle, IID_IDispatch, reinterpret_cast<void**>(&proxy));
      return proxy;
    };
    VARIANT value;
    if (!DecodeValue(r, &value, importer)) return RPC_E_SERVERFAULT;
    if (result) {
      VariantClear(result);
      *result = value;
    } else {
      VariantClear(&value);
    }
    for (UINT i = 0; i < count; ++i) {
      VARIANT& arg = params->rgvarg[i];
      // The server skips by-value arguments when it answers, so they must be skipped here too, or
      // values would be matched to the wrong arguments.
      if (!(arg.vt & VT_BYREF)) continue;
      VARIANT back;
      if (!DecodeValue(r, &back, importer)) return RPC_E_SERVERFAULT;
      VARTYPE base = arg.vt & VT_TYPEMASK;
      if (base == VT_VARIANT) {
        VariantClear(arg.pvarVal);
        *arg.pvarVal = back;
        continue;
      }
      // The returned type must match the caller's variable. Two differences are allowed: an object
      // for VT_UNKNOWN arrives as VT_DISPATCH, and an empty object slot arrives as VT_EMPTY.
      if (back.vt != base && !(back.vt == VT_DISPATCH && base == VT_UNKNOWN) &&
          !(back.vt == VT_EMPTY && (base == VT_DISPATCH || base == VT_UNKNOWN))) {
        VariantClear(&back);
        return RPC_E_SERVERFAULT;
      }
      switch (base) {
        case VT_BSTR:
          // The old string is freed and ownership of the new one passes to the caller, so back is
          // not cleared.
          SysFreeString(*arg.pbstrVal);
          *arg.pbstrVal = back.bstrVal;
          break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (*arg.ppunkVal) (*arg.ppunkVal)->Release();
          *arg.ppunkVal = back.vt == VT_EMPTY ? nullptr : back.punkVal;
          break;
        case VT_I1: case VT_UI1: *arg.pbVal = back.bVal; break;
        // Writing just the width of the type matters: a wider store into a VARIANT_BOOL would
        // overwrite what lies next to it.
        case VT_I2: case VT_UI2: case VT_BOOL: *arg.piVal = back.iVal; break;
        case VT_I8: case VT_UI8: case VT_R8: case VT_DATE:
          *reinterpret_cast<LONGLONG*>(arg.byref) = back.llVal;
          break;
        default: *arg.plVal = back.lVal; break;
      }
    }
    return hr;
  }

 protected:
  // Asks the server for another interface of this object. Success brings a fresh handle with its
  // own proxy, released separately from handle_.
  HRESULT QueryExtraInterface(REFIID riid, void** ppv) override {
    Writer w;
    w.U8(kQuery);
    w.U32(handle_);
    w.Guid(riid);
    return CallForProxy(channel_, w.data(), riid, ppv);
  }
  HRESULT InvokeMember(DISPID, WORD, const DispArgs&, VARIANT*) override { return E_UNEXPECTED; }

 private:
  std::shared_ptr<Channel> channel_;
  uint32_t handle_;
};

struct ProxyRegistry {
  std::mutex mutex;
  std::map<IID, ProxyFactory, GuidLess> factories;
};
ProxyRegistry& Proxies() {
  static ProxyRegistry* registry = new ProxyRegistry;
  return *registry;
}

HRESULT MakeProxy(const std::shared_ptr<Channel>& channel, uint32_t handle, REFIID riid, void** ppv) {
  *ppv = nullptr;
  auto object = MakeObject<RemoteObject>(channel, handle);  // releases the handle if no proxy takes it
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    return object->QueryInterface(riid, ppv);
  }
  ProxyFactory factory;
  {
    std::lock_guard lock(Proxies().mutex);
    auto it = Proxies().factories.find(riid);
    if (it == Proxies().factories.end()) return E_NOINTERFACE;
    // The factory is copied so that it runs without the lock; it may then register or look up
    // proxies itself.
    factory = it->second;
  }
  return factory(object, ppv);
}

class RemoteClassFactory : public ComObject<IClassFactory> {
 public:
  explicit RemoteClassFactory(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The outer object's identity cannot cross to the server, so aggregation is refused.
    if (outer) return CLASS_E_NOAGGREGATION;
    Writer w;
    w.U8(kCreate);
    w.Guid(riid);
    return CallForProxy(channel_, w.data(), riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<Channel> channel_;
};

// ---------------------------------------------------------------------------------------------- server side

class Connection {
 public:
  // Takes over fd, but only borrows factory and callMutex, which belong to the SocketPublication
  // and must outlive the connection.
  Connection(int fd, IClassFactory* factory, std::mutex* callMutex)
      : fd_(fd), factory_(factory), callMutex_(callMutex) {}
  ~Connection() { ::close(fd_); }
  int fd() const { return fd_; }
  std::atomic<bool> done{false};

  // Runs on the connection's own thread and answers requests until the peer closes or a frame
  // fails. callMutex_ is shared by the publication's connections, so their calls into the server's
  // objects run one at a time.
  void Serve() {
    std::string request;
    while (RecvFrame(fd_, &request)) {
      Writer reply;
      {
        std::lock_guard lock(*callMutex_);
        try {
          Handle(request, reply);
        } catch (...) {
          // A partly written reply is dropped. Four bytes alone are shorter than the client's
          // readers expect, which they also report as RPC_E_SERVERFAULT.
          reply = Writer();
          reply.U32(static_cast<uint32_t>(RPC_E_SERVERFAULT));
        }
      }
      if (!SendFrame(fd_, reply.data())) break;
    }
    // Releasing objects can run their code, so this too waits for its turn. done comes last, since
    // Reap joins the thread once it sees it.
    std::lock_guard lock(*callMutex_);
    objects_.clear();  // the client is gone: release what it held
    done = true;
  }

 private:
  // Puts the object in the table, which holds a reference, and returns its handle. Handles start
  // at 1, leaving 0 to mean none: a full table or an object without IDispatch gives 0. Exporting
  // an object twice gives two handles, each released on its own.
  uint32_t Export(IUnknown* object) {
    CComPtr<IDispatch> disp;
    if (!object || objects_.size() >= kMaxHandles ||
        FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp) {
      return 0;
    }
    uint32_t handle = nextHandle_++;
    objects_.emplace(handle, disp);
    return handle;
  }

  IDispatch* Find(uint32_t handle) {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second.p;
  }

  void Handle(const std::string& request, Writer& reply) {
    Reader r(request);
    uint8_t op = r.U8();
    if (op == kCreate) {
      GUID iid = r.Guid();
      if (!r.ok()) return Fail(reply, E_INVALIDARG);
      CComPtr<IUnknown> object;
      HRESULT hr = factory_->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
      if (FAILED(hr)) return Fail(reply, hr);
      uint32_t handle = Export(object);
      if (!handle) return Fail(reply, E_NOINTERFACE);
      reply.U32(S_OK);
      reply.U32(handle);
    } else if (op == kQuery) {
      uint32_t handle = r.U32();
      GUID iid = r.Guid();
      IDispatch* object = Find(handle);
      if (!r.ok() || !object) return Fail(reply, E_INVALIDARG);
      CComPtr<IUnknown> asked;
      // iid is queried to learn whether the object supports it; the table then stores its
      // IDispatch, through which the client's proxy makes its calls.
      HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&asked));
      if (FAILED(hr) || !asked) return Fail(reply, FAILED(hr) ? hr : E_NOINTERFACE);
      uint32_t fresh = Export(asked);
      if (!fresh) return Fail(reply, E_NOINTERFACE);
      reply.U32(S_OK);
      reply.U32(fresh);
    } else if (op == kRelease) {
      objects_.erase(r.U32());
      reply.U32(S_OK);
    } else if (op == kInvoke) {
      Invoke(r, reply);
    } else {
      Fail(reply, E_INVALIDARG);
    }
  }

  // Rebuilds the argument array, calls the object and writes the reply: the HRESULT, the result,
  // then one value for each by-reference argument, in the order RemoteObject::Invoke reads them.
  void Invoke(Reader& r, Writer& reply) {
    uint32_t handle = r.U32();
    DISPID member = static_cast<DISPID>(r.U32());
    WORD flags = r.U16();
    uint32_t count = r.U32();
    IDispatch* object = Find(handle);
    if (!r.ok() || !object || count > kMaxArgs) return Fail(reply, E_INVALIDARG);
    std::vector<VARIANT> args(count);
    // Holds the values that by-reference arguments point into, so it must not be resized once args
    // refers to it.
    std::vector<VARIANT> storage(count);
    std::vector<uint8_t> kinds(count);
    for (auto& v : storage) VariantInit(&v);
    auto clear = [&] {
      for (uint32_t i = 0; i < count; ++i) {
        if (kinds[i] == kByValue) VariantClear(&args[i]);
        VariantClear(&storage[i]);
      }
    };
    for (uint32_t i = 0; i < count; ++i) {
      VariantInit(&args[i]);
      kinds[i] = r.U8();
      bool ok = kinds[i] <= kByRefVariant;
      ok = ok && DecodeValue(r, kinds[i] == kByValue ? &args[i] : &storage[i], nullptr);
      if (!ok) {
        kinds[i] = kByValue;
        clear();
        return Fail(reply, DISP_E_BADVARTYPE);
      }
      if (kinds[i] == kByRef) {
        if (storage[i].vt == VT_EMPTY || storage[i].vt == VT_NULL) {
          clear();
          return Fail(reply, DISP_E_BADVARTYPE);
        }
        args[i].vt = VT_BYREF | storage[i].vt;
        args[i].byref = &storage[i].llVal;  // every member of the union starts there
      } else if (kinds[i] == kByRefVariant) {
        args[i].vt = VT_BYREF | VT_VARIANT;
        args[i].pvarVal = &storage[i];
      }
    }
    // Left-over bytes mean that the two ends disagree about the layout, so the call is not made.
    if (!r.AtEnd()) {
      clear();
      return Fail(reply, E_INVALIDARG);
    }
    DISPPARAMS params{count ? args.data() : nullptr, nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = object->Invoke(member, IID_NULL, 0, flags, &params, &result, nullptr, nullptr);
    auto exporter = [this](IUnknown* o) { return Export(o); };
    reply.U32(static_cast<uint32_t>(hr));
    VARIANT none;
    VariantInit(&none);
    if (!EncodeValue(reply, result, exporter)) EncodeValue(reply, none, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
      if (kinds[i] == kByValue) continue;
      if (kinds[i] == kByRef) {
        // An object slot the callee left empty goes back as empty.
        VARIANT& slot = storage[i];
        if ((slot.vt == VT_DISPATCH || slot.vt == VT_UNKNOWN) && !slot.punkVal) {
          EncodeValue(reply, none, nullptr);
          continue;
        }
      }
      if (!EncodeValue(reply, storage[i], exporter)) EncodeValue(reply, none, nullptr);
    }
    VariantClear(&result);
    clear();
  }

  static void Fail(Writer& reply, HRESULT hr) {
    reply.U32(static_cast<uint32_t>(hr));
    // Read as a zero handle by CallForProxy and as an empty result by RemoteObject::Invoke.
    reply.U32(0);
  }

  int fd_;
  IClassFactory* factory_;
  std::mutex* callMutex_;
  uint32_t nextHandle_ = 1;
  std::map<uint32_t, CComPtr<IDispatch>> objects_;
};

class SocketPublication : public Publication {
 public:
  SocketPublication(int listenFd, std::string path, IClassFactory* factory)
      : listenFd_(listenFd), path_(std::move(path)), factory_(factory) {
    // Without the pipe, Listen still notices stopping_ when its one-second poll times out.
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    listener_ = std::thread([this] { Listen(); });
  }

  ~SocketPublication() override {
    // Ending the listener first means conns_ no longer grows. Shutting the sockets down then makes
    // blocked reads return, so the connection threads can be joined; closing them waits until
    // conns_.clear(), when no thread uses the descriptors.
    stopping_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    listener_.join();
    {
      std::lock_guard lock(connMutex_);
      for (auto& c : conns_) ::shutdown(c.connection->fd(), SHUT_RDWR);
    }
    for (auto& c : conns_) c.thread.join();
    conns_.clear();
    ::unlink(path_.c_str());
    ::close(listenFd_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

 private:
  struct Served {
    std::unique_ptr<Connection> connection;
    std::thread thread;
  };

  void Listen() {
    while (!stopping_) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, 1000);
      if (n < 0 && errno != EINTR) break;
      if (stopping_) break;
      if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!PeerIsSameUser(fd)) {
        ::close(fd);
        continue;
      }
      std::lock_guard lock(connMutex_);
      Reap();
      auto connection = std::make_unique<Connection>(fd, factory_, &callMutex_);
      // The thread can keep this pointer: moving the unique_ptr does not move the Connection, and
      // the entry is erased only after the thread is joined.
      Connection* raw = connection.get();
      conns_.push_back({std::move(connection), std::thread([raw] { raw->Serve(); })});
    }
  }

  // Joins the threads of connections that have ended (connMutex_ held).
  void Reap() {
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->connection->done) {
        it->thread.join();
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }

  int listenFd_;
  int wake_[2] = {-1, -1};
  std::string path_;
  CComPtr<IClassFactory> factory_;
  std::mutex callMutex_;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
  std::mutex connMutex_;
  std::list<Served> conns_;
};

}  // namespace

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call measures and the second fills. Empty text returns earlier because a length of 0
  // is an error to this function.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

HRESULT PublishClassObject(REFCLSID clsid, IClassFactory* factory, std::unique_ptr<Publication>* out) {
  sockaddr_un addr;
  std::string path;
  if (!EndpointAddress(clsid, &addr, &path)) return E_ACCESSDENIED;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  ::unlink(path.c_str());  // a stale endpoint of an ended process
  // chmod comes before listen, so nobody can connect until the file is restricted to its owner.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return E_FAIL;
  }
  *out = std::make_unique<SocketPublication>(fd, path, factory);
  return S_OK;
}

HRESULT GetRemoteClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  sockaddr_un addr;
  std::string path;
  if (!EndpointAddress(clsid, &addr, &path)) return REGDB_E_CLASSNOTREG;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return REGDB_E_CLASSNOTREG;
  }
  if (!PeerIsSameUser(fd)) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  // From here the Channel owns fd and closes it when its last holder is gone.
  auto factory = MakeObject<RemoteClassFactory>(std::make_shared<Channel>(fd));
  return factory->QueryInterface(riid, ppv);
}

}  // namespace remote

void RegisterProxyFactory(REFIID iid, ProxyFactory factory) {
  std::lock_guard lock(remote::Proxies().mutex);
  remote::Proxies().factories[iid] = std::move(factory);
}

HRESULT RemoteQueryInterface(IDispatch* remote, REFIID riid, void** ppv) {
  if (!remote) return E_POINTER;
  return remote->QueryInterface(riid, ppv);
}

std::string ClassEndpointFolder() {
  std::string folder = qwin32::RuntimeFolder();
  if (folder.empty()) return {};
  folder += "/com";
  ::mkdir(folder.c_str(), 0700);
  // mkdir may fail because the folder exists already, so its result is ignored and these checks
  // decide. lstat does not follow a symbolic link. Mode 0700 & 077 is 0 and passes; 0750 & 077 is
  // 050 and is refused.
  struct stat st {};
  // The endpoints are only as private as this folder: it must be ours, a real folder, and closed to others.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

}  // namespace quillo::com
