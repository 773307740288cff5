// GDI+ over Qt (library platform_ui): images and bitmaps decoded and encoded by Qt's readers and writers (BMP, PNG,
// GIF, JPEG, ICO), their frames and frame delays, and a Graphics that draws images, rectangles, lines and text into
// a bitmap or into a DC's target (with the DC's origin and clip). Text uses the GDI fonts and their whole-pixel
// metrics. Decoding outside bytes is bounded: at most 8,192 x 8,192 pixels, 256 MiB decoded and 1,000 frames;
// anything beyond, and malformed or truncated input, gives an image with an error status, no frames and size 0 x 0.
// Objects may be used on any thread, one object by one thread at a time. Colours are ARGB, not premultiplied.
#pragma once

#include "objidl.h"
#include "wingdi.h"

namespace Gdiplus {

typedef float REAL;
typedef DWORD ARGB;
typedef INT PixelFormat;
typedef ULONG PROPID;

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// ---- start-up
struct GdiplusStartupInput {
    UINT GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
    GdiplusStartupInput(void* debugEventCallback = nullptr, BOOL suppressBackgroundThread = FALSE,
                        BOOL suppressExternalCodecs = FALSE)
        : GdiplusVersion(1), DebugEventCallback(debugEventCallback),
          SuppressBackgroundThread(suppressBackgroundThread), SuppressExternalCodecs(suppressExternalCodecs) {}
};
struct GdiplusStartupOutput {
    void* NotificationHook;
    void* NotificationUnhook;
};
// Each start-up gets its own token (never reused); a token is only valid in the process that made it. Version 1
// only. Shutting down a token that is not live here (another process's, or one already shut down) does nothing.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// ---- pixel formats
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatCanonical 0x00200000
#define PixelFormatUndefined 0
#define PixelFormatDontCare 0
#define PixelFormat1bppIndexed (1 | (1 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat4bppIndexed (2 | (4 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat8bppIndexed (3 | (8 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)
#define PixelFormat32bppPARGB (11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI)
inline UINT GetPixelFormatSize(PixelFormat format) { return (static_cast<UINT>(format) >> 8) & 0xFF; }

enum Unit { UnitWorld, UnitDisplay, UnitPixel, UnitPoint, UnitInch, UnitDocument, UnitMillimeter };

// ---- colours and geometry
class Color {
public:
    enum : ARGB {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Transparent = 0x00FFFFFF,
        Red = 0xFFFF0000,
        Green = 0xFF008000,
        Lime = 0xFF00FF00,
        Blue = 0xFF0000FF,
        Magenta = 0xFFFF00FF,
        Gray = 0xFF808080,
    };
    enum { AlphaShift = 24, RedShift = 16, GreenShift = 8, BlueShift = 0 };
    Color() : Argb(Black) {}
    Color(BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(a, r, g, b)) {}
    Color(ARGB argb) : Argb(argb) {}
    BYTE GetA() const { return static_cast<BYTE>(Argb >> AlphaShift); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetR() const { return static_cast<BYTE>(Argb >> RedShift); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetG() const { return static_cast<BYTE>(Argb >> GreenShift); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetB() const { return static_cast<BYTE>(Argb >> BlueShift); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return Argb; }
    void SetValue(ARGB argb) { Argb = argb; }
    void SetFromCOLORREF(COLORREF c) { Argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (ARGB(a) << AlphaShift) | (ARGB(r) << RedShift) | (ARGB(g) << GreenShift) | ARGB(b);
    }

protected:
    ARGB Argb;
};

struct ColorMap {
    Color oldColor;
    Color newColor;
};

class Point {
public:
    Point() : X(0), Y(0) {}
    Point(INT x, INT y) : X(x), Y(y) {}
    INT X, Y;
};
class PointF {
public:
    PointF() : X(0), Y(0) {}
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    REAL X, Y;
};
class Size {
public:
    Size() : Width(0), Height(0) {}
    Size(INT width, INT height) : Width(width), Height(height) {}
    INT Width, Height;
};
class SizeF {
public:
    SizeF() : Width(0), Height(0) {}
    SizeF(REAL width, REAL height) : Width(width), Height(height) {}
    REAL Width, Height;
};
class Rect {
public:
    Rect() : X(0), Y(0), Width(0), Height(0) {}
    Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    INT X, Y, Width, Height;
};
class RectF {
public:
    RectF() : X(0), Y(0), Width(0), Height(0) {}
    RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    REAL X, Y, Width, Height;
};

// ---- image records
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    INT PixelFormat;  // a Gdiplus::PixelFormat value
    void* Scan0;
    UINT_PTR Reserved;
};

struct PropertyItem {
    PROPID id;
    ULONG length;  // bytes of value
    WORD type;
    void* value;
};
#define PropertyTagTypeByte 1
#define PropertyTagTypeShort 3
#define PropertyTagTypeLong 4
#define PropertyTagFrameDelay 0x5100  // one LONG per frame, in 1/100 s
#define PropertyTagLoopCount 0x5101   // one SHORT

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

enum EncoderParameterValueType {
    EncoderParameterValueTypeByte = 1,
    EncoderParameterValueTypeASCII = 2,
    EncoderParameterValueTypeShort = 3,
    EncoderParameterValueTypeLong = 4,
    EncoderParameterValueTypeRational = 5,
    EncoderParameterValueTypeLongRange = 6,
    EncoderParameterValueTypeUndefined = 7,
    EncoderParameterValueTypeRationalRange = 8,
};
struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    void* Value;
};
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

inline constexpr GUID FrameDimensionTime = quillo::com::MakeGuid("6AEDBD6D-3FB5-418A-83A6-7F45229DC872");
inline constexpr GUID FrameDimensionPage = quillo::com::MakeGuid("7462DC86-6180-4C7E-8E3F-EE7333A7A483");
inline constexpr GUID ImageFormatMemoryBMP = quillo::com::MakeGuid("B96B3CAA-0728-11D3-9D7B-0000F81EF32E");
inline constexpr GUID ImageFormatBMP = quillo::com::MakeGuid("B96B3CAB-0728-11D3-9D7B-0000F81EF32E");
inline constexpr GUID ImageFormatJPEG = quillo::com::MakeGuid("B96B3CAE-0728-11D3-9D7B-0000F81EF32E");
inline constexpr GUID ImageFormatPNG = quillo::com::MakeGuid("B96B3CAF-0728-11D3-9D7B-0000F81EF32E");
inline constexpr GUID ImageFormatGIF = quillo::com::MakeGuid("B96B3CB0-0728-11D3-9D7B-0000F81EF32E");
inline constexpr GUID ImageFormatIcon = quillo::com::MakeGuid("B96B3CB5-0728-11D3-9D7B-0000F81EF32E");
// EncoderQuality takes one LONG, 0 to 100 (JPEG).
inline constexpr GUID EncoderQuality = quillo::com::MakeGuid("1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB");

// The encoders: image/bmp, image/jpeg, image/gif and image/png under their usual CLSIDs. size is the bytes
// GetImageEncoders needs for the records (their texts are static).
Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

// ---- images
typedef BOOL (*GetThumbnailImageAbort)(void* callbackData);
typedef BOOL (*DrawImageAbort)(void* callbackData);

class Graphics;

// A decoded picture with its frames (one for a still image). A file or stream that cannot be decoded still gives an
// object: GetLastStatus answers the error, there are no frames and the size is 0 x 0.
class Image {
public:
    explicit Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    explicit Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    virtual ~Image();
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A copy of every frame; null when this image has no picture.
    virtual Image* Clone();
    UINT GetWidth();
    UINT GetHeight();
    PixelFormat GetPixelFormat();
    Status GetRawFormat(GUID* format);
    // The status of the latest call that failed, reset to Ok by asking.
    Status GetLastStatus() const;

    // One dimension: FrameDimensionTime for an animation, FrameDimensionPage otherwise.
    UINT GetFrameDimensionsCount();
    Status GetFrameDimensionsList(GUID* dimensionIDs, UINT count);
    UINT GetFrameCount(const GUID* dimensionID);
    Status SelectActiveFrame(const GUID* dimensionID, UINT frameIndex);
    // PropertyTagFrameDelay (animations: one value per frame as the file gives it, 0 where it gives none) and
    // PropertyTagLoopCount. The item and its value are written into one buffer of the size asked first.
    UINT GetPropertyItemSize(PROPID propId);
    Status GetPropertyItem(PROPID propId, UINT propSize, PropertyItem* buffer);

    // The active frame scaled to thumbWidth x thumbHeight (0 x 0: 120 x 120 at most, keeping the aspect).
    Image* GetThumbnailImage(UINT thumbWidth, UINT thumbHeight, GetThumbnailImageAbort callback = nullptr,
                             void* callbackData = nullptr);
    // Encodes the active frame with the encoder of that CLSID (EncoderQuality: the JPEG quality). A stream is
    // written from its current position.
    Status Save(const WCHAR* filename, const CLSID* clsidEncoder, const EncoderParameters* encoderParams = nullptr);
    Status Save(IStream* stream, const CLSID* clsidEncoder, const EncoderParameters* encoderParams = nullptr);

    struct Native;
    // For the stand-in's own code.
    Native* GetNative() const { return native_; }

protected:
    Image();
    Status SetStatus(Status status) const;
    Native* native_ = nullptr;
    mutable Status lastResult_ = Ok;
    friend class Graphics;
};

// An image whose pixels can be changed: made empty, from a file or stream, from an HBITMAP or HICON.
class Bitmap : public Image {
public:
    explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    // Transparent black; 32bppARGB, 32bppPARGB, 32bppRGB and 24bppRGB.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Bitmap(HBITMAP bitmap, HPALETTE palette);
    explicit Bitmap(HICON icon);
    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);
    static Bitmap* FromHICON(HICON icon);

    using Image::Clone;
    // A copy of the rectangle in the format (PixelFormatDontCare: this bitmap's); null when the rectangle is not
    // inside the bitmap.
    Bitmap* Clone(const Rect& rect, PixelFormat format);
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format);
    Bitmap* Clone(const RectF& rect, PixelFormat format);

    // The rectangle's pixels in a buffer of the format (32bppARGB, 32bppPARGB, 32bppRGB or 24bppRGB, top row
    // first); with ImageLockModeWrite UnlockBits writes the buffer back. One lock at a time.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
    Status UnlockBits(BitmapData* lockedBitmapData);
    Status GetPixel(INT x, INT y, Color* color);
    Status SetPixel(INT x, INT y, const Color& color);
    // A new 32-bit GDI bitmap of the picture over the background colour.
    Status GetHBITMAP(const Color& colorBackground, HBITMAP* bitmap);
    // A new icon of the picture (its alpha as the mask).
    Status GetHICON(HICON* icon);

private:
    Bitmap() = default;
};

// Colour changes applied while an image is drawn: a remap table (exact ARGB matches take the new colour) and a
// colour key (pixels whose channels all lie in the range become transparent).
enum ColorAdjustType {
    ColorAdjustTypeDefault,
    ColorAdjustTypeBitmap,
    ColorAdjustTypeBrush,
    ColorAdjustTypePen,
    ColorAdjustTypeText,
    ColorAdjustTypeCount,
    ColorAdjustTypeAny,
};
class ImageAttributes {
public:
    ImageAttributes();
    ~ImageAttributes();
    ImageAttributes(const ImageAttributes&) = delete;
    ImageAttributes& operator=(const ImageAttributes&) = delete;
    Status SetRemapTable(UINT mapSize, const ColorMap* map, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearRemapTable(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetColorKey(const Color& colorLow, const Color& colorHigh, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);
    Status GetLastStatus() const { return Ok; }

    struct Native;
    Native* GetNative() const { return native_; }

private:
    Native* native_;
};

// ---- brushes, pens, fonts, string formats
class Brush {
public:
    virtual ~Brush() = default;
    virtual Brush* Clone() const = 0;
    Status GetLastStatus() const { return Ok; }
    // The colour the stand-in paints with (solid brushes only are provided).
    ARGB PaintColor() const { return color_; }

protected:
    explicit Brush(ARGB color) : color_(color) {}
    ARGB color_;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : Brush(color.GetValue()) {}
    Brush* Clone() const override { return new SolidBrush(Color(color_)); }
    Status GetColor(Color* color) const {
        if (!color) return InvalidParameter;
        color->SetValue(color_);
        return Ok;
    }
    Status SetColor(const Color& color) {
        color_ = color.GetValue();
        return Ok;
    }
};

class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f) : color_(color.GetValue()), width_(width) {}
    explicit Pen(const Brush* brush, REAL width = 1.0f) : color_(brush ? brush->PaintColor() : Color::Black), width_(width) {}
    Pen* Clone() const { return new Pen(Color(color_), width_); }
    Status SetColor(const Color& color) {
        color_ = color.GetValue();
        return Ok;
    }
    Status GetColor(Color* color) const {
        if (!color) return InvalidParameter;
        color->SetValue(color_);
        return Ok;
    }
    Status SetWidth(REAL width) {
        width_ = width;
        return Ok;
    }
    REAL GetWidth() const { return width_; }
    Status GetLastStatus() const { return Ok; }

private:
    ARGB color_;
    REAL width_;
};

enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

class FontCollection;

// A face name; it resolves as GDI faces do (the font table of qwin32ui.h), so every name is available.
class FontFamily {
public:
    FontFamily() = default;
    explicit FontFamily(const WCHAR* name, const FontCollection* fontCollection = nullptr);
    Status GetFamilyName(LPWSTR name, LANGID language = 0) const;
    BOOL IsAvailable() const { return name_[0] != 0; }
    Status GetLastStatus() const { return name_[0] ? Ok : InvalidParameter; }

private:
    WCHAR name_[LF_FACESIZE] = {};
};

class Font {
public:
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* fontCollection = nullptr);
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(HDC dc, const LOGFONTW* logfont);
    Font(HDC dc, HFONT font);
    Font* Clone() const { return new Font(*this); }
    // The em size in the font's unit (96 pixels per inch).
    REAL GetSize() const { return size_; }
    INT GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    Status GetLogFontW(const Graphics* graphics, LOGFONTW* logfont) const;
    BOOL IsAvailable() const { return status_ == Ok; }
    Status GetLastStatus() const { return status_; }
    // The GDI font this one draws with: lfHeight is minus the em height in pixels.
    const LOGFONTW& LogFont() const { return log_; }

private:
    void Make(const WCHAR* face, REAL emSize, INT style, Unit unit);
    LOGFONTW log_{};
    REAL size_ = 0;
    INT style_ = FontStyleRegular;
    Unit unit_ = UnitPoint;
    Status status_ = Ok;
};

enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

// How DrawString lays text out in its rectangle: alignment across and down, wrapping at blanks unless NoWrap, and
// trimming of lines that do not fit (the ellipsis trimmings end the line with "...", EllipsisPath puts it in the
// middle). Text is clipped to the rectangle unless NoClip.
class StringFormat {
public:
    explicit StringFormat(INT formatFlags = 0, LANGID language = 0) : flags_(formatFlags) {}
    explicit StringFormat(const StringFormat* format) {
        if (format) *this = *format;
    }
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();
    StringFormat* Clone() const { return new StringFormat(*this); }
    Status SetAlignment(StringAlignment align) {
        align_ = align;
        return Ok;
    }
    StringAlignment GetAlignment() const { return align_; }
    Status SetLineAlignment(StringAlignment align) {
        lineAlign_ = align;
        return Ok;
    }
    StringAlignment GetLineAlignment() const { return lineAlign_; }
    Status SetTrimming(StringTrimming trimming) {
        trimming_ = trimming;
        return Ok;
    }
    StringTrimming GetTrimming() const { return trimming_; }
    Status SetFormatFlags(INT flags) {
        flags_ = flags;
        return Ok;
    }
    INT GetFormatFlags() const { return flags_; }
    Status GetLastStatus() const { return Ok; }

private:
    INT flags_ = 0;
    StringAlignment align_ = StringAlignmentNear;
    StringAlignment lineAlign_ = StringAlignmentNear;
    StringTrimming trimming_ = StringTrimmingCharacter;
};

// ---- drawing
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};
enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};
enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };

// Figures of lines and elliptical arcs for FillPath. Each line or arc joins the end of the figure so far with a
// straight line; CloseFigure closes the figure with a line back to its start, and what follows starts a new one.
// Angles are in degrees, clockwise from the x axis as y grows downwards.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status AddLine(INT x1, INT y1, INT x2, INT y2);
    Status AddLine(const PointF& pt1, const PointF& pt2);
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle);
    Status CloseFigure();
    FillMode GetFillMode() const;
    Status SetFillMode(FillMode fillMode);
    Status GetLastStatus() const { return Ok; }

    struct Native;
    const Native* GetNative() const { return native_; }

private:
    Native* native_;
};

// Draws into a bitmap (the active frame of an image) or into a DC's target. Drawing on a DC that has no bitmap
// does nothing. Images are drawn with their alpha; NearestNeighbor interpolation keeps pixels exact when scaling.
class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Image* image);
    ~Graphics();
    static Graphics* FromHDC(HDC dc);
    static Graphics* FromImage(Image* image);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status Clear(const Color& color);

    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& rect);
    Status DrawImage(Image* image, const RectF& rect);
    Status DrawImage(Image* image, const Point& point);
    Status DrawImage(Image* image, const PointF& point);
    // The source rectangle (in pixels) scaled into the destination, through the attributes when given.
    Status DrawImage(Image* image, const Rect& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight, Unit srcUnit,
                     const ImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                     void* callbackData = nullptr);
    Status DrawImage(Image* image, const RectF& destRect, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                     Unit srcUnit, const ImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                     void* callbackData = nullptr);

    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, const Rect& rect);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, const RectF& rect);
    // The outline covers x .. x + width and y .. y + height inclusive, as GDI+ draws it.
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawRectangle(const Pen* pen, const Rect& rect);
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, const RectF& rect);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const Brush* brush, const RectF& rect);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode fillMode = FillModeAlternate);
    Status FillPolygon(const Brush* brush, const Point* points, INT count, FillMode fillMode = FillModeAlternate);
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height);

    // length -1: up to the terminator.
    Status DrawString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* stringFormat, const Brush* brush);
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                      const StringFormat* stringFormat, const Brush* brush);
    // The box the text takes when drawn in the rectangle (or from the point), after wrapping and trimming.
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* stringFormat, RectF* boundingBox, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         const StringFormat* stringFormat, RectF* boundingBox) const;

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const;
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const;
    // The single-bit hints draw text without antialiasing; every other hint smooths its edges.
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const;
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const;
    Status SetCompositingQuality(CompositingQuality quality);
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    Status GetLastStatus() const;

    struct Native;

private:
    Status SetStatus(Status status) const;
    Native* native_;
    mutable Status lastResult_ = Ok;
};

}  // namespace Gdiplus
