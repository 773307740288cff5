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

// Objects that can say their class, the base of the persistence interfaces.
struct IPersist : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("0000010C-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};
inline constexpr IID IID_IPersist = IPersist::uuid;

inline constexpr IID IID_ISequentialStream = ISequentialStream::uuid;
inline constexpr IID IID_IStream = IStream::uuid;

// A stream over the global block (null: a new empty moveable block). With fDeleteOnRelease the block is freed
// when the last stream over it is released. The stream's size starts as the block's size.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream made by CreateStreamOnHGlobal (E_INVALIDARG for any other stream).
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

// ---- Data transfer and view notifications: formats, storage media, data objects and advise sinks. The
// clipboard and drag-and-drop functions that take them are declared in ole2.h.

struct IStorage;  // declared only: no storage is offered
typedef IStorage* LPSTORAGE;
struct IMoniker;  // declared only: objects here are never linked
struct IEnumSTATDATA;

typedef WORD CLIPFORMAT;
typedef CLIPFORMAT* LPCLIPFORMAT;

typedef struct tagDVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
} DVTARGETDEVICE;

enum tagDVASPECT : DWORD {
  DVASPECT_CONTENT = 1,
  DVASPECT_THUMBNAIL = 2,
  DVASPECT_ICON = 4,
  DVASPECT_DOCPRINT = 8,
};

enum tagTYMED : DWORD {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
  TYMED_MFPICT = 32,
  TYMED_ENHMF = 64,
};

enum tagADVF : DWORD {
  ADVF_NODATA = 1,
  ADVF_PRIMEFIRST = 2,
  ADVF_ONLYONCE = 4,
  ADVF_DATAONSTOP = 64,
};

typedef struct tagFORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
} FORMATETC, *LPFORMATETC;

// A storage medium: what tymed names is in the union. pUnkForRelease, when set, is released instead of freeing
// the medium (ReleaseStgMedium).
typedef struct tagSTGMEDIUM {
  DWORD tymed;
  union {
    HBITMAP hBitmap;
    HANDLE hMetaFilePict;
    HANDLE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

struct IEnumFORMATETC : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000103-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** ppenum) = 0;
};
typedef IEnumFORMATETC* LPENUMFORMATETC;

// What an object tells its container when its data or its picture changed. The methods return nothing.
struct IAdviseSink : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("0000010F-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual void STDMETHODCALLTYPE OnDataChange(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) = 0;
  virtual void STDMETHODCALLTYPE OnViewChange(DWORD dwAspect, LONG lindex) = 0;
  virtual void STDMETHODCALLTYPE OnRename(IMoniker* pmk) = 0;
  virtual void STDMETHODCALLTYPE OnSave() = 0;
  virtual void STDMETHODCALLTYPE OnClose() = 0;
};
typedef IAdviseSink* LPADVISESINK;

struct IDataObject : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("0000010E-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
  virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                                            DWORD* pdwConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD dwConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
};
typedef IDataObject* LPDATAOBJECT;

enum tagDATADIR : DWORD { DATADIR_GET = 1, DATADIR_SET = 2 };

inline constexpr IID IID_IEnumFORMATETC = IEnumFORMATETC::uuid;
inline constexpr IID IID_IAdviseSink = IAdviseSink::uuid;
inline constexpr IID IID_IDataObject = IDataObject::uuid;
inline constexpr IID IID_IStorage = quillo::com::MakeGuid("0000000B-0000-0000-C000-000000000046");
