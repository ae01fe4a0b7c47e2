// IUnknown, the interface every other one starts with: what a VARIANT holding an object needs of it
// (its reference count), without the rest of the component layer's interfaces (interfaces.h).
#pragma once

#include "platform/com/types.h"

namespace morven::com {

constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

}  // namespace morven::com
