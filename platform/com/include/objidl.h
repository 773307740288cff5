#pragma once
// Streams: ISequentialStream and IStream, and streams over global memory (CreateStreamOnHGlobal). A stream on a
// global block reads and writes the block's bytes and grows it as writes pass its end; clones share the block and
// have their own seek position. CopyTo, Commit, Revert, LockRegion and UnlockRegion answer E_NOTIMPL.

#include "unknwn.h"
#include "wtypes.h"

#define STG_E_INVALIDFUNCTION (static_cast<HRESULT>(0x80030001L))
#define STG_E_INVALIDPOINTER (static_cast<HRESULT>(0x80030009L))
#define STG_E_MEDIUMFULL (static_cast<HRESULT>(0x80030070L))
#define STG_E_INVALIDPARAMETER (static_cast<HRESULT>(0x80030057L))
#define STG_E_ACCESSDENIED (static_cast<HRESULT>(0x80030005L))

enum tagSTREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum tagSTGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum tagSTATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L

typedef struct tagSTATSTG {
  LPOLESTR pwcsName;  // from CoTaskMemAlloc unless STATFLAG_NONAME (streams on memory have no name: null)
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
} STATSTG;

struct ISequentialStream : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
  using base_interface = IUnknown;

  // Reads up to cb bytes; S_FALSE when fewer were read (end of stream). read may be null.
  virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
  static constexpr IID uuid = quillo::com::MakeGuid("0000000C-0000-0000-C000-000000000046");
  using base_interface = ISequentialStream;

  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                           ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;
};
typedef IStream* LPSTREAM;

inline constexpr IID IID_ISequentialStream = ISequentialStream::uuid;
inline constexpr IID IID_IStream = IStream::uuid;

// A stream over the global block (null: a new empty moveable block). With fDeleteOnRelease the block is freed
// when the last stream over it is released. The stream's size starts as the block's size.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream made by CreateStreamOnHGlobal (E_INVALIDARG for any other stream).
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);
