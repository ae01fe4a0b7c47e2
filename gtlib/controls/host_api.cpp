// The flat functions of sbgtactx_host.h: a control created without the registry, driven through its
// IDispatch by property names.
#include "gtlib/controls/sbgtactx_host.h"

#include "gtlib/controls/gtactx.h"
#include "gtlib/controls/sbgtactx.h"
#include "gtlib/controls/ugtactx.h"
#include "platform/com/client.h"

#include <cstring>
#include <string>

#define SBGT_HOST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace morven::com;

namespace {

// A handle is the IDispatch pointer that Create stored, so this cast only restores its type for
// the calls below.
IDispatch* Dispatch(SbgtControl* control) { return reinterpret_cast<IDispatch*>(control); }

template <class Control>
HRESULT Create(SbgtControl** out) {
    // The creation reference is released right after the query, so a handle holds just the
    // reference QueryInterface added, which SbgtReleaseControl gives back.
    Control* c = Control::Create();
    if (!c) return E_OUTOFMEMORY;
    // d starts null, so a query that writes nothing still leaves the caller a null handle.
    void* d = nullptr;
    const HRESULT hr = c->QueryInterface(IID_IDispatch, &d);
    c->Release();
    *out = static_cast<SbgtControl*>(d);
    return hr;
}

HRESULT Put(SbgtControl* control, const char* property, const VARIANT& value) {
    if (!control || !property) return E_INVALIDARG;
    return PutPropertyByName(Dispatch(control), property, value);
}

HRESULT Get(SbgtControl* control, const char* property, VARTYPE vt, Variant& out) {
    if (!control || !property) return E_INVALIDARG;
    Variant v;
    const HRESULT hr = GetPropertyByName(Dispatch(control), property, &v);
    // The value is converted to the caller's type, and the result of a failed conversion is
    // returned. For example, a MaxOutputSize above 2^31-1 read as VT_I4 fails with an overflow
    // rather than being cut.
    return FAILED(hr) ? hr : VariantChangeType(&out, &v, 0, vt);
}

}  // namespace

SBGT_HOST_EXPORT int32_t SbgtCreateControl(const char* progid, SbgtControl** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    if (!progid) return E_INVALIDARG;
    if (std::strcmp(progid, sbgt::kProgIdGtactx) == 0) return Create<sbgt::Gtactx>(control);
    if (std::strcmp(progid, sbgt::kProgIdUgtactx) == 0) return Create<sbgt::Ugtactx>(control);
    return CO_E_CLASSSTRING;
}

SBGT_HOST_EXPORT void SbgtReleaseControl(SbgtControl* control) {
    if (control) Dispatch(control)->Release();
}

SBGT_HOST_EXPORT int32_t SbgtSetLong(SbgtControl* control, const char* property, int32_t value) {
    return Put(control, property, Variant::I4(value));
}

SBGT_HOST_EXPORT int32_t SbgtSetBool(SbgtControl* control, const char* property, int value) {
    return Put(control, property, Variant::Bool(value != 0));
}

SBGT_HOST_EXPORT int32_t SbgtSetString(SbgtControl* control, const char* property, const char* value) {
    if (!value) return E_INVALIDARG;
    return Put(control, property, Variant::Str(value));
}

SBGT_HOST_EXPORT int32_t SbgtGetLong(SbgtControl* control, const char* property, int32_t* value) {
    if (!value) return E_POINTER;
    Variant n;
    const HRESULT hr = Get(control, property, VT_I4, n);
    if (SUCCEEDED(hr)) *value = n.lVal;
    return hr;
}

SBGT_HOST_EXPORT int32_t SbgtGetString(SbgtControl* control, const char* property, char* buffer, size_t size) {
    // Size 0 is refused because there would be no room for the ending zero byte.
    if (!buffer || size == 0) return E_POINTER;
    buffer[0] = 0;
    Variant s;
    const HRESULT hr = Get(control, property, VT_BSTR, s);
    if (FAILED(hr)) return hr;
    const std::string text = s.bstrVal ? Utf8FromBstr(s.bstrVal) : std::string();
    // Text shorter than size is copied whole; otherwise only size - 1 bytes fit. For example,
    // "hello" with size 4 copies "hel", adds the zero byte and returns S_FALSE, while size 6
    // copies all five bytes and returns S_OK.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n < text.size() ? S_FALSE : S_OK;
}
