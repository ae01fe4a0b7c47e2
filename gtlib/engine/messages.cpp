/*
 * Turns message ids and engine results into texts and shows them. Looked-up texts are copied into
 * one of an engine's three fixed slots, and for compression they are first offered to the host's
 * procedure for rewriting. DisplayMessage picks the title and text from the message kind and asks
 * the host first, keeping its answer only when it fits the box style. Otherwise it falls back to
 * the run's overwrite or message-box hooks and then to a default answer. The error helpers also
 * write to the diagnostic log.
 */
#include "gtlib/engine/messages.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "gtlib/engine/logs.h"

namespace gtlib {

namespace {

// The engine context of a message: the run's own, or the defaults.
struct ContextOf {
    // ctx binds to the message's own engine context, or else to the member fallback, which is
    // declared first and so is built first. A copy of a ContextOf would still refer to the
    // original's fallback, so a ContextOf is used only where it is built.
    explicit ContextOf(const MessageContext& m) : ctx(m.engine ? *m.engine : fallback) {}
    EngineContext fallback;
    const EngineContext& ctx;
};

constexpr uint32_t kMbTaskModal = 0x2000;
constexpr uint32_t kMbSetForeground = 0x10000;

// A message box without a window system answers with its default button (buttons by style, the default
// button chosen by bits 8 and 9 of the style).
int32_t DefaultButton(uint32_t style) {
    // Rows are box kinds 0..5 and columns default buttons 0..2; values are answer codes. For
    // example, style 0x104 is kind 4 (Yes No) with default 1, giving 7 (No). A default of 3 is
    // read as 2, and a kind above 5 answers 1.
    static const int32_t buttons[][3] = {
        {1, 1, 1},  // 0 OK
        {1, 2, 2},  // 1 OK Cancel
        {3, 4, 5},  // 2 Abort Retry Ignore
        {6, 7, 2},  // 3 Yes No Cancel
        {6, 7, 7},  // 4 Yes No
        {4, 2, 2},  // 5 Retry Cancel
    };
    const uint32_t kind = style & 0x0F;
    const uint32_t def = (style >> 8) & 0x03;
    if (kind > 5) return 1;
    return buttons[kind][def > 2 ? 2 : def];
}

// Copies a text into a message buffer of kMessageSlotSize bytes, cut to `limit` characters.
void CopyCut(char* buf, std::string_view text, std::size_t limit) {
    // Writes up to `limit` bytes plus a zero, so buf needs limit + 1 bytes; the limits 258 and 259
    // both fit a 260-byte buffer.
    const std::size_t n = text.size() < limit ? text.size() : limit;
    if (n > 0) std::memcpy(buf, text.data(), n);
    buf[n] = 0;
}

// Does the host's answer fit the box it would have replaced?
bool AnswerFits(EngineKind engine, uint32_t style, int32_t answer) {
    // For decompression, Rename fits any style, and the overwrite style 15 also takes the listed
    // overwrite answers. Otherwise an answer fits only a box that has that button: for example, 4
    // (Retry) fits kinds 2 and 5. Any unlisted answer is refused, which passes the message on to
    // the hooks.
    const uint32_t s = style & 0x0F;
    if (engine == EngineKind::Decompress) {
        if (answer == kAnswerRename) return true;
        if (s == 15 && (answer == kAnswerCancel || answer == 3 || answer == kAnswerYesToAll5 || answer == kAnswerYes ||
                        answer == kAnswerNo || answer == kAnswerYesToAll))
            return true;
    }
    switch (answer) {
        case 1: return s == 0 || s == 1;
        case 2: return s == 1 || s == 3 || s == 5;
        case 3:
        case 5: return s == 2;
        case 4: return s == 2 || s == 5;
        case 6:
        case 7: return s == 3 || s == 4;
        default: return false;
    }
}

}  // namespace

// Clamping means an out-of-range slot reuses slot 0 or 2. Each call overwrites its slot, so an
// earlier pointer into that slot sees the new text.
const char* GetMessageText(MessageSlots* slots, uint32_t id, int slot) {
    if (slots == nullptr) return "";
    if (slot < 0) slot = 0;
    if (slot > 2) slot = 2;
    char* buf = slots->text[slot];
    const char* text = FindMessage(id);
    CopyCut(buf, text ? text : "", kMessageTextLimit);
    return buf;
}

// The last byte is zeroed after the host returns, so the slot stays terminated even if the host
// filled all 260 bytes. Text 2 is a local " " whose changes are dropped.
const char* GtGetMessageText(MessageSlots* slots, const MessageHost& host, uint32_t id, int slot) {
    if (slots == nullptr) return "";
    const char* buf = GetMessageText(slots, id, slot);
    if (host.proc != nullptr && FindMessage(id) != nullptr) {
        char* text = const_cast<char*>(buf);
        char blank[kMessageSlotSize] = " ";
        host.proc(MSGID_GTCHANGE, 0, static_cast<int32_t>(id), 0, text, blank, host.userData);
        text[kMessageSlotSize - 1] = 0;  // whatever the host wrote, the slot stays a text
    }
    return buf;
}

int32_t DisplayMessage(EngineKind engine, const MessageHost& host, int32_t kind, uint32_t style, int32_t number1,
                       int32_t number2, std::string_view text, const HostUi& ui) {
    const bool compress = engine == EngineKind::Compress;
    const auto msg = [](uint32_t id) { return std::string_view(FindMessage(id)); };
    std::string_view title = msg(kMsgAlertTitle);
    std::string_view shown;
    const bool knownCode =
        compress ? (number1 >= 0 && number1 <= 15)
                 : ((number1 >= 0 && number1 <= 8) || (number1 >= 11 && number1 <= 17));
    // Kinds 0 to 2 ignore the given text and show text 600 + kind; for example, kind 1 shows
    // "Selbrik-GT File read error!".
    if (kind >= 0 && kind <= 2) {
        title = msg(kMsgErrorTitle);
        shown = msg(kMsgFileOpenError + static_cast<uint32_t>(kind));
    } else if (kind == MSGID_GTERROR && knownCode) {
        title = msg(kMsgErrorTitle);
        shown = text;
    } else if (kind == MSGID_GTWARN) {
        title = msg(kMsgWarningTitle);
        shown = text;
    } else if (!compress && kind == MSGID_GTOVERWRT) {
        title = msg(kMsgWarningTitle);
        shown = text;
    } else if (!compress && kind == MSGID_GTPWERR) {
        title = msg(kMsgErrorTitle);
        shown = text;
    } else {
        title = msg(kMsgErrorTitle);
        shown = (compress && kind > 6) ? text : std::string_view();
    }

    char textBuf[kMessageSlotSize];
    char titleBuf[kMessageSlotSize];
    CopyCut(textBuf, shown, kMessageSlotSize - 1);
    CopyCut(titleBuf, title, kMessageSlotSize - 1);

    if (host.proc != nullptr) {
        const int32_t answer = host.proc(kind, static_cast<int32_t>(style), number1, number2, textBuf, titleBuf,
                                         host.userData);
        if (AnswerFits(engine, style, answer)) return answer;
        // The host may have written into the buffers, so they are terminated again before the
        // hooks see them.
        textBuf[kMessageSlotSize - 1] = 0;
        titleBuf[kMessageSlotSize - 1] = 0;
    }

    if ((style & 0x0F) == kStyleOverwrite) {
        if (ui.overwriteDialog) return ui.overwriteDialog(textBuf, titleBuf);
        return kAnswerNo;  // no one to ask: keep the existing file
    }
    const uint32_t boxStyle = style | kMbTaskModal | kMbSetForeground;
    if (ui.messageBox) return ui.messageBox(textBuf, titleBuf, boxStyle);
    return DefaultButton(style);
}

int32_t GtReportError(const MessageContext& ctx, FirstError& latch, int32_t code, std::string_view detail,
                      bool boxAllowed) {
    // A code of 0 neither latches nor reports. After the first latch, every call returns the first
    // code, whatever code it is given.
    if (latch.latched || code == 0) return latch.code;
    latch.latched = true;
    latch.code = code;

    MessageSlots local{};
    MessageSlots* slots = ctx.slots ? ctx.slots : &local;
    std::string text = GtGetMessageText(slots, ctx.host, 0x100u + static_cast<uint32_t>(code), 0);
    if (!detail.empty()) {
        // The 3 covers " (" and ")". For example, a 15-character result text leaves 250 - 15 - 3 =
        // 232 characters for the detail.
        const std::size_t room = text.size() + 3 < kMessageDetailWhole ? kMessageDetailWhole - text.size() - 3 : 0;
        text += " (";
        text += detail.substr(0, room);
        text += ")";
    }
    text += "\n";
    const ContextOf engine(ctx);
    if (ctx.diagnostic) DiagnosticLine(engine.ctx, text);
    // number 1 is the code, so for a code outside 0..15 DisplayMessage shows the error title with
    // an empty text.
    if (boxAllowed) DisplayMessage(EngineKind::Compress, ctx.host, MSGID_GTERROR, 0, code, 0, text, engine.ctx.ui);
    return latch.code;
}

void GtShowWarning(const MessageContext& ctx, std::string_view text, std::string_view detail) {
    if (ctx.quiet) return;
    std::string whole(text);
    whole += detail;
    if (whole.size() > kMessageSlotSize - 1) whole.resize(kMessageSlotSize - 1);
    DisplayMessage(EngineKind::Compress, ctx.host, MSGID_GTWARN, 0, 0, 0, whole, ContextOf(ctx).ctx.ui);
}

// For example, the result text "Bad CRC" with detail "a.txt" gives "Selbrik-GT Error Bad CRC
// (a.txt)" + LF. Without a detail, the space before the LF remains.
std::string UgtErrorText(int32_t code, std::string_view detail) {
    std::string text = FindMessage(kMsgErrorTitle);
    text += ' ';
    text += ResultText(EngineKind::Decompress, code);
    text += ' ';
    if (!detail.empty()) {
        text += '(';
        text += detail;
        text += ')';
    }
    text += '\n';
    return text;
}

// The diagnostic line is written even in a quiet run; quiet only suppresses the display.
void UgtShowMessage(const MessageContext& ctx, int32_t code, std::string_view detail) {
    const std::string text = UgtErrorText(code, detail);
    const ContextOf engine(ctx);
    if (ctx.diagnostic) DiagnosticLine(engine.ctx, text);
    if (!ctx.quiet) DisplayMessage(EngineKind::Decompress, ctx.host, MSGID_GTERROR, 0, code, 0, text, engine.ctx.ui);
}

// Both questions contain "%s", which the path replaces. Quiet is not checked, so the host or hook
// is asked in any run; without either, the answer is No.
int32_t AskOverwrite(const MessageContext& ctx, std::string_view path, bool readOnly) {
    const std::string_view question = FindMessage(readOnly ? kMsgOverwriteReadOnlyQuestion : kMsgOverwriteQuestion);
    std::string text;
    const std::size_t at = question.find("%s");
    text.append(question.substr(0, at));
    text.append(path);
    text.append(question.substr(at + 2));
    return DisplayMessage(EngineKind::Decompress, ctx.host, MSGID_GTOVERWRT, kStyleOverwrite, readOnly ? 1 : 0, 0,
                          text, ContextOf(ctx).ctx.ui);
}

// An empty result means keep the name: either no hook is set or the hook cancelled.
std::string AskRename(std::string_view path, const HostUi& ui) {
    if (ui.renameDialog) return ui.renameDialog(path);
    return {};
}

}  // namespace gtlib
