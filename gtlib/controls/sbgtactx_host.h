/* What a C or C++ program needs to host the controls of libsbgtactx.so, with nothing else of this project:
 * link the library (-lsbgtactx), create a control by its ProgID, set its properties by name, set ActionGT to
 * run an action, read ErrorCode and the other results by name. No registry is read: the control comes from
 * the library the program is linked with (or loaded with dlopen). The numbers (actions, sub-option bits,
 * result codes) come from sbgtactx_numbers.h, installed beside this header.
 *
 * Every function that can fail returns 0 on success or a negative code of the component layer (for
 * example 0x80020006 for a property the control does not have, 0x80070057 for a missing argument). The
 * controls' events are not delivered to a host of these functions; the actions run without them. */
#ifndef SBGTACTX_HOST_H
#define SBGTACTX_HOST_H

#include <stddef.h>
#include <stdint.h>

/* Installed, the numbers header lies beside this one; in the source tree it has a folder of its own. */
#if defined(__has_include) && __has_include("gtlib/numbers/sbgtactx_numbers.h")
#include "gtlib/numbers/sbgtactx_numbers.h"
#else
#include "sbgtactx_numbers.h"
#endif

#define SBGT_PROGID_GTACTX "gtactx.gtactx.1"
#define SBGT_PROGID_UGTACTX "ugtactx.ugtactx.1"

/* The actions, sub-option bits and result codes by name: UGT_UNTAR, UGTSO_LOGGTRESULTS, UGTE_SKIP, GT_TAR, ... */
#define SBGT_HOST_ENUM_VALUE(name, value) name = value,
enum ugtErrorCode { SBGT_UGT_RESULTS(SBGT_HOST_ENUM_VALUE) };
enum gtErrorCode { SBGT_GT_RESULTS(SBGT_HOST_ENUM_VALUE) };
enum ugtAction { SBGT_UGT_ACTIONS(SBGT_HOST_ENUM_VALUE) };
enum gtAction { SBGT_GT_ACTIONS(SBGT_HOST_ENUM_VALUE) };
enum ugtSubOptions { SBGT_UGT_SUBOPTIONS(SBGT_HOST_ENUM_VALUE) };
enum gtSubOptions { SBGT_GT_SUBOPTIONS(SBGT_HOST_ENUM_VALUE) };
#undef SBGT_HOST_ENUM_VALUE

/* A class identifier, as SBGT_CLSID_GTACTX and SBGT_CLSID_UGTACTX initialise it. */
typedef struct SbgtGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} SbgtGuid;

/* A control of the library. */
typedef struct SbgtControl SbgtControl;

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a control: progid is SBGT_PROGID_GTACTX or SBGT_PROGID_UGTACTX. */
int32_t SbgtCreateControl(const char* progid, SbgtControl** control);
/* Ends the host's use of a control made by SbgtCreateControl. */
void SbgtReleaseControl(SbgtControl* control);

/* Sets a property by name: a number (setting ActionGT runs the action), a flag, a UTF-8 text. A number beyond
 * 32 bits (MaxOutputSize above 2 GiB) goes as its decimal text through SbgtSetString; SbgtGetLong reads such a
 * value back as an overflow error, never as a cut number. */
int32_t SbgtSetLong(SbgtControl* control, const char* property, int32_t value);
int32_t SbgtSetBool(SbgtControl* control, const char* property, int value);
int32_t SbgtSetString(SbgtControl* control, const char* property, const char* value);

/* Reads a property by name: a number (a flag reads -1 for true), or a text in UTF-8 into buffer, cut to
 * size - 1 bytes and ended with a zero byte (1 instead of 0 when it was cut). */
int32_t SbgtGetLong(SbgtControl* control, const char* property, int32_t* value);
int32_t SbgtGetString(SbgtControl* control, const char* property, char* buffer, size_t size);

/* The library's text of a result code of a class's actions (gtactx: GTE_*, ugtactx: UGTE_*), as its
 * messages show it; null for another class or a number that is no result code. */
const char* DllGetResultText(const SbgtGuid* clsid, int32_t code);

#ifdef __cplusplus
}
#endif

#endif
