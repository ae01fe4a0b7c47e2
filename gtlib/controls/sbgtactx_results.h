// The result codes of the library's two engines, as its type description publishes them: one list each,
// X(name, value). The engines' constants (gtlib/engine/records.h), the enumerations of the type description
// and the constants of the public header sbgtactx.h, which a host compares a control's ErrorCode with, all
// come from these lists. It includes nothing: the engines and any host may include it.
#pragma once

// The decompression engine (ugtactx, ugtErrorCode).
#define SBGT_UGT_RESULTS(X) \
    X(UGTE_OK, 0) \
    X(UGTE_EOF, 1) \
    X(UGTE_BUSY, 2) \
    X(UGTE_STRUCT, 3) \
    X(UGTE_MEM, 4) \
    X(UGTE_ABORT, 5) \
    X(UGTE_NONE, 6) \
    X(UGTE_OPEN, 7) \
    X(UGTE_CREATE, 8) \
    X(UGTE_READ, 9) \
    X(UGTE_WRITE, 10) \
    X(UGTE_PARMS, 11) \
    X(UGTE_INDEX, 12) \
    X(UGTE_BADCRC, 13) \
    X(UGTE_BADKEY, 14) \
    X(UGTE_SKIP, 15) \
    X(UGTE_UNKNOWN, 16) \
    X(UGTE_DISKFULL, 17)

// The compression engine (gtactx, gtErrorCode).
#define SBGT_GT_RESULTS(X) \
    X(GTE_OK, 0) \
    X(GTE_EOF, 1) \
    X(GTE_BUSY, 2) \
    X(GTE_STRUCT, 3) \
    X(GTE_MEM, 4) \
    X(GTE_ABORT, 5) \
    X(GTE_NONE, 6) \
    X(GTE_OPEN, 7) \
    X(GTE_CREATE, 8) \
    X(GTE_READ, 9) \
    X(GTE_WRITE, 10) \
    X(GTE_PARMS, 11) \
    X(GTE_INDEX, 12) \
    X(GTE_TEMP, 13) \
    X(GTE_NAME, 14) \
    X(GTE_INCOMPLETE, 15)
