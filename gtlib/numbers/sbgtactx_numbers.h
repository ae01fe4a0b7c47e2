// The numbers the library publishes for its two engines, one list each, X(name, value): the result codes
// (ugtErrorCode, gtErrorCode), the actions (ugtAction, gtAction) and the sub-option bits (ugtSubOptions,
// gtSubOptions). The engines' constants (gtlib/engine/records.h), the enumerations of the type description
// and the constants of the public header sbgtactx.h, which a host sets ActionGT and the sub-options with and
// compares a control's ErrorCode with, all come from these lists. It includes nothing: the engines and any
// host may include it.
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

// The actions of the decompression engine (ugtactx, ugtAction).
#define SBGT_UGT_ACTIONS(X) \
    X(UGT_NO_ACTION, 0) \
    X(UGT_GUNZIP, 1) \
    X(UGT_UNTAR, 2) \
    X(UGT_GUNZIP_FILETOMEM, 3) \
    X(UGT_GUNZIP_MEMTOMEM, 4) \
    X(UGT_GUNZIP_FILETOMEM_STREAM, 5) \
    X(UGT_UNTAR_FILETOMEM, 6) \
    X(UGT_UNTAR_FILETOMEM_STREAM, 7) \
    X(UGT_GETGZIPCOMMENT_SIZE, 8) \
    X(UGT_GETGZIPCOMMENT, 9) \
    X(UGT_GETGZIPINFO, 10) \
    X(UGT_UNTAR_COUNTALLMEMBERS, 11) \
    X(UGT_UNTAR_GETNEXTINFO, 12) \
    X(UGT_UNTAR_COUNTNAMEDMEMBERS, 13) \
    X(UGT_UNTAR_GETNEXTNAMEDINFO, 14)

// The decompression engine's actions that the type description and the public header do not name: 15 reads
// the TAR header of the member at lIndex.
#define SBGT_UGT_UNNAMED_ACTIONS(X) X(UGT_UNTAR_GETINFOBYINDEX, 15)

// The sub-option bits of the decompression engine (ugtactx, ugtSubOptions).
#define SBGT_UGT_SUBOPTIONS(X) \
    X(UGTSO_NO_SUBOPTIONS, 0) \
    X(UGTSO_OVERWRITE_RO, 1) \
    X(UGTSO_MINORCANCEL, 2) \
    X(UGTSO_IGNORELONGNAMES, 16) \
    X(UGTSO_MANGLELONGNAMES, 32) \
    X(UGTSO_LEAVEPARTIAL, 64) \
    X(UGTSO_LOGGTRESULTS, 256) \
    X(UGTSO_INHIBIT_PUMP, 16384)

// The actions of the compression engine (gtactx, gtAction).
#define SBGT_GT_ACTIONS(X) \
    X(GT_NO_ACTION, 0) \
    X(GT_GZIP, 1) \
    X(GT_TAR, 2) \
    X(GT_TAR_DELETE, 3) \
    X(GT_GZIP_MEMTOFILE, 4) \
    X(GT_GZIP_MEMTOMEM, 5) \
    X(GT_GZIP_MEMTOFILE_STREAM, 6) \
    X(GT_TAR_MEMTOFILE, 7)

// The sub-option bits of the compression engine (gtactx, gtSubOptions).
#define SBGT_GT_SUBOPTIONS(X) \
    X(GTSO_NO_SUBOPTIONS, 0) \
    X(GTSO_RELATIVE_PATH, 1) \
    X(GTSO_MINORCANCEL, 2) \
    X(GTSO_IGNORELONGNAMES, 16) \
    X(GTSO_MANGLELONGNAMES, 32) \
    X(GTSO_SKIPLOCKEDFILES, 64) \
    X(GTSO_LOGGTRESULTS, 256) \
    X(GTSO_JUST_ARCHIVED, 512) \
    X(GTSO_RESET_ARCHIVED, 1024) \
    X(GTSO_INHIBIT_PUMP, 16384)

// The class identifiers of the two controls as initialisers of a GUID ({Data1, Data2, Data3, {Data4}}).
#define SBGT_CLSID_GTACTX {0x3F393039, 0xD083, 0x46D3, {0x8A, 0xB1, 0x5C, 0x8A, 0x36, 0xF7, 0x0C, 0xAB}}
#define SBGT_CLSID_UGTACTX {0x7C5099E2, 0x2B7E, 0x4BA5, {0x98, 0xB0, 0xA5, 0xAF, 0xCD, 0x31, 0xEF, 0x07}}
