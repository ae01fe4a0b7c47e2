/*
 * Drives a termios serial device as a modem port: properties live in members, and opening resolves
 * a device path, applies the line settings and modem lines, then registers Poll and Interest with
 * the event pump. Output is queued in out_ and written without blocking by Flush. Input is pulled
 * by Fill into in_, capped at InBufferSize, decoding driver parity marks on the way. Fill runs
 * from the pump's Poll and from every count or input read, and each Fill on an open port first
 * calls Flush, so pending output moves whenever input is looked at. Poll turns new bytes, an
 * end-of-file byte and carrier changes into OnComm events.
 */
#include "platform/serial/serial_port.h"
#include "platform/serial/termios_config.h"

#include "platform/core/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace morven::platform {

namespace serial_detail {
bool SetCustomSpeed(int fd, long speed);
}

namespace {

// Accepts only 1 to 9 decimal digits, so the value stays below 1,000,000,000 and fits any long; a
// sign, a space or an empty text fails.
bool ParseLong(std::string_view s, long& out) {
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Maps the speeds that have a termios constant, so 115200 gets its constant; any other speed, such
// as 250000, returns 0, which Configure takes as a request for SetCustomSpeed.
speed_t StandardSpeed(long speed) {
    switch (speed) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return 0;
    }
}

// Every rejected property value ends here as SerialError 380, with the offending text in the
// message.
[[noreturn]] void BadValue(std::string_view what) {
    throw SerialError(SerialError::kInvalidPropertyValue, "Invalid property value: " + std::string(what));
}

}  // namespace

std::string CommDevicePath(int port, const std::string& appDir) {
    const std::string key = "MORVEN_COM" + std::to_string(port);
    if (const char* env = std::getenv(key.c_str()); env && *env) return env;
    if (!appDir.empty()) {
        // A missing or unreadable file just yields no lines, so the lookup falls through to the
        // default path.
        std::ifstream in(appDir + "/serialports.txt");
        std::string line;
        const std::string want = "COM" + std::to_string(port);
        while (std::getline(in, line)) {
            const std::string t = Trim(line, kWhiteSpace);
            if (t.empty() || t[0] == '#') continue;
            const auto eq = t.find('=');
            if (eq == std::string::npos) continue;
            // Only the key is uppercased, so "com3 = /dev/x" matches COM3 while the path keeps its
            // case.
            const std::string name = UpperAscii(Trim(t.substr(0, eq), kWhiteSpace));
            const std::string path = Trim(t.substr(eq + 1), kWhiteSpace);
            if (name == want && !path.empty()) return path;
        }
    }
    // Port numbers start at 1 while ttyS devices start at 0: port 1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(port - 1);
}

// Example: "9600,n,8,1" gives speed 9600, parity 'N', 8 data bits and 1 stop bit, while ",E,7,2"
// keeps previous.speed. The text must hold exactly four comma-separated fields, each trimmed
// before it is checked.
SerialSettings ParseSerialSettings(std::string_view text, const SerialSettings& previous) {
    std::string parts[4];
    int n = 0;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // Checked before storing, so a fifth field (a fourth comma) is rejected before anything
        // could be written past parts[3].
        if (n == 4) BadValue(text);
        // The last field runs to the end of the text, since npos as a length takes everything
        // left.
        const auto len = comma == std::string_view::npos ? std::string_view::npos : comma - start;
        parts[n++] = Trim(text.substr(start, len), kWhiteSpace);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Fewer than four fields, such as "9600,N,8", are rejected here.
    if (n != 4) BadValue(text);
    SerialSettings s = previous;
    if (!parts[0].empty()) {
        long speed = 0;
        if (!ParseLong(parts[0], speed) || speed <= 0) BadValue(text);
        s.speed = speed;
    }
    // Parity must be exactly one character, which is uppercased and must be one of N, E, O, M or
    // S; an empty field fails too.
    if (parts[1].size() != 1) BadValue(text);
    const char p = UpperAscii(parts[1][0]);
    if (std::string_view("NEOMS").find(p) == std::string_view::npos) BadValue(text);
    s.parity = p;
    long data = 0;
    if (!ParseLong(parts[2], data) || data < 5 || data > 8) BadValue(text);
    s.dataBits = static_cast<int>(data);
    // 1.5 stop bits has no termios setting, so it is stored as 2, and Settings() then reports 2.
    if (parts[3] == "1") {
        s.stopBits = 1;
    } else if (parts[3] == "2" || parts[3] == "1.5") {
        s.stopBits = 2;
    } else {
        BadValue(text);
    }
    return s;
}

SerialPort::SerialPort(EventPump& pump, std::string appDir) : pump_(pump), appDir_(std::move(appDir)) {}

// Closing through SetPortOpen also stops the poller and drops DTR and RTS.
SerialPort::~SerialPort() {
    if (fd_ >= 0) SetPortOpen(false);
}

void SerialPort::RequireOpen() const {
    if (fd_ < 0) throw SerialError(SerialError::kPortNotOpen, "Operation valid only when the port is open");
}

void SerialPort::RequireClosed() const {
    if (fd_ >= 0) throw SerialError(SerialError::kPropertyNotWhileOpen, "Property is read-only while the port is open");
}

void SerialPort::SetDTREnable(bool on) {
    dtrEnable_ = on;
    if (fd_ >= 0) ApplyModemLines();
}

void SerialPort::SetRTSEnable(bool on) {
    rtsEnable_ = on;
    if (fd_ >= 0) ApplyModemLines();
}

// While the port is open, the new mode takes effect at once by rebuilding the termios flags.
void SerialPort::SetHandshaking(int mode) {
    if (mode < comNone || mode > comRTSXOnXOff) BadValue("Handshaking " + std::to_string(mode));
    handshaking_ = mode;
    if (fd_ >= 0) Configure();
}

void SerialPort::SetInBufferSize(int bytes) {
    RequireClosed();
    if (bytes < 1) BadValue("InBufferSize " + std::to_string(bytes));
    inBufferSize_ = bytes;
}

void SerialPort::SetOutBufferSize(int bytes) {
    RequireClosed();
    if (bytes < 1) BadValue("OutBufferSize " + std::to_string(bytes));
    outBufferSize_ = bytes;
}

void SerialPort::SetInputLen(int n) {
    if (n < 0) BadValue("InputLen " + std::to_string(n));
    inputLen_ = n;
}

void SerialPort::SetInputMode(int mode) {
    // 0 text, 1 binary: both hand over the bytes as they came.
    if (mode != 0 && mode != 1) BadValue("InputMode " + std::to_string(mode));
    inputMode_ = mode;
}

// Only the first character is kept. An empty text turns replacement off, which also changes
// whether Configure asks the driver to mark parity errors, hence the reconfigure.
void SerialPort::SetParityReplace(std::string_view text) {
    parityReplace_ = std::string(text.substr(0, 1));
    if (fd_ >= 0) Configure();
}

void SerialPort::SetCommPort(int port) {
    RequireClosed();
    // Out-of-range numbers are reported as error 8002 rather than 380.
    if (port < 1 || port > 255) throw SerialError(SerialError::kInvalidPortNumber, "Invalid port number");
    commPort_ = port;
}

// For example, speed 9600, parity 'N', 8 data bits and 1 stop bit give "9600,N,8,1".
std::string SerialPort::Settings() const {
    return std::to_string(settings_.speed) + "," + settings_.parity + "," + std::to_string(settings_.dataBits) + "," +
           std::to_string(settings_.stopBits);
}

// Parsing happens before any state changes, so a bad text leaves the settings untouched. When the
// open device refuses the new settings, the old ones are restored and reapplied before the error
// is passed on.
void SerialPort::SetSettings(std::string_view text) {
    const SerialSettings parsed = ParseSerialSettings(text, settings_);
    const SerialSettings old = settings_;
    settings_ = parsed;
    if (fd_ >= 0) {
        try {
            Configure();
        } catch (...) {
            settings_ = old;
            Configure();
            throw;
        }
    }
}

// While the port is open, this is the path actually opened, even if the environment or
// serialports.txt has changed since.
std::string SerialPort::DevicePath() const { return fd_ >= 0 ? openPath_ : CommDevicePath(commPort_, appDir_); }

void SerialPort::SetPortOpen(bool open) {
    if (open == (fd_ >= 0)) {
        if (open) throw SerialError(SerialError::kPortAlreadyOpen, "Port already open");
        return;
    }
    if (open) {
        const std::string path = CommDevicePath(commPort_, appDir_);
        // O_NONBLOCK keeps the open call and every later read and write from waiting on the
        // device; O_NOCTTY keeps the terminal device from becoming the process's controlling
        // terminal.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            // A path with no device behind it is reported as a bad port number and a busy device
            // as already open; anything else is reported as unavailable, with the system's
            // message.
            if (e == ENOENT || e == ENXIO || e == ENODEV)
                throw SerialError(SerialError::kInvalidPortNumber, "Invalid port number: " + path);
            if (e == EBUSY) throw SerialError(SerialError::kPortAlreadyOpen, "Port already open: " + path);
            throw SerialError(SerialError::kDeviceUnavailable, path + ": " + std::strerror(e));
        }
        // A regular file or a pipe would open, but the termios calls need a terminal device.
        if (!isatty(fd)) {
            ::close(fd);
            throw SerialError(SerialError::kDeviceUnavailable, path + ": not a serial device");
        }
        // fd_ and openPath_ are set before Configure because it works on them; if it throws, the
        // descriptor is closed and fd_ reset, so the port reads as closed.
        fd_ = fd;
        openPath_ = path;
        try {
            Configure();
        } catch (...) {
            ::close(fd_);
            fd_ = -1;
            throw;
        }
        // Discards anything the device buffered before this open, in both directions.
        tcflush(fd_, TCIOFLUSH);
        ApplyModemLines();
        in_.clear();
        out_.clear();
        parityState_ = 0;
        newData_ = sawEof_ = false;
        // Takes the carrier's current state as the baseline, so Poll raises comEvCD only on a
        // later change.
        lastCd_ = CDHolding();
        // Registered last, once all state is ready: the pump calls Interest to learn what to wait
        // for and Poll when something happens.
        poller_ = ScopedPoller(pump_, [this] { Poll(); }, [this](WaitSet& w) { Interest(w); });
    } else {
        // Stopped first, so no Poll can run on a descriptor that is about to close.
        poller_.reset();
        // One last non-blocking attempt at pending output; whatever the device does not take at
        // once is dropped by the clear below.
        Flush();
        // Hang up: drop DTR and RTS before closing (HUPCL does it too on the last close).
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIC, &lines);
        ::close(fd_);
        fd_ = -1;
        in_.clear();
        out_.clear();
    }
}

void SerialPort::Configure() {
    // Starting from the device's current attributes keeps the fields that MakeRawTermios does not
    // touch.
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        throw SerialError(SerialError::kDeviceUnavailable, openPath_ + ": " + std::strerror(errno));
    // With a replacement character, parity errors are marked by the driver and replaced on input; without
    // one, bytes are received as they come.
    MakeRawTermios(t, settings_, handshaking_, settings_.parity != 'N' && !parityReplace_.empty());
    // A nonzero result is a termios constant, set for both directions.
    const speed_t standard = StandardSpeed(settings_.speed);
    if (standard != 0) {
        cfsetispeed(&t, standard);
        cfsetospeed(&t, standard);
    }
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        throw SerialError(SerialError::kInvalidPropertyValue, "Settings refused by " + openPath_ + ": " + std::strerror(errno));
    // A speed with no constant, such as 250000, is handed to SetCustomSpeed once the other
    // attributes are in place; a false return becomes error 380.
    if (standard == 0 && !serial_detail::SetCustomSpeed(fd_, settings_.speed))
        BadValue("speed " + std::to_string(settings_.speed) + " not supported by " + openPath_);
}

void SerialPort::ApplyModemLines() {
    // A pseudo-terminal has no modem-control lines: the calls fail there and that is fine.
    int dtr = TIOCM_DTR;
    // Each line is set or cleared on its own with TIOCMBIS or TIOCMBIC, so the other modem lines
    // stay as they are.
    ioctl(fd_, dtrEnable_ ? TIOCMBIS : TIOCMBIC, &dtr);
    // Under RTS handshaking, CRTSCTS lets the driver control RTS, so RTSEnable is not applied
    // then.
    if (handshaking_ != comRTS && handshaking_ != comRTSXOnXOff) {
        int rts = TIOCM_RTS;
        ioctl(fd_, rtsEnable_ ? TIOCMBIS : TIOCMBIC, &rts);
    }
}

void SerialPort::Fill() {
    if (fd_ < 0) return;
    // Pending output is pushed before reading, so a caller that only polls input still gets its
    // queued output sent.
    Flush();
    char buf[4096];
    while (static_cast<int>(in_.size()) < inBufferSize_) {
        // Never read more than the buffer can hold: the rest waits in the device (and its flow control).
        const std::size_t room = std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(inBufferSize_) - in_.size());
        const ssize_t n = ::read(fd_, buf, room);
        // 0 means nothing is waiting (VMIN and VTIME are 0); an error, such as EAGAIN on the
        // non-blocking descriptor, also ends the loop.
        if (n <= 0) break;
        // This is the same condition Configure passes as markParity, so bytes are decoded only
        // when the driver was asked to mark them.
        const bool replacing = settings_.parity != 'N' && !parityReplace_.empty();
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (replacing) {
                // Marked input: 0xFF 0xFF is a real 0xFF, 0xFF 0x00 x is x received with a parity error.
                if (parityState_ == 0 && static_cast<unsigned char>(c) == 0xFF) {
                    parityState_ = 1;
                    continue;
                }
                if (parityState_ == 1) {
                    // After an FF, a second FF is not 0, so the state returns to 0 and that FF is
                    // stored once.
                    parityState_ = c == 0 ? 2 : 0;
                    if (c == 0) continue;
                } else if (parityState_ == 2) {
                    parityState_ = 0;
                    c = parityReplace_[0];
                }
            }
            // NULs are dropped after parity decoding, and the end-of-file byte 0x1A is still
            // stored while it flags comEvEOF.
            if (c == 0 && nullDiscard_) continue;
            if (eofEnable_ && c == 0x1A) sawEof_ = true;
            in_.push_back(c);
            newData_ = true;
        }
    }
}

// Writes as much as the device takes and erases the written bytes from the front, so order is kept
// across partial writes.
void SerialPort::Flush() {
    while (!out_.empty()) {
        const ssize_t n = ::write(fd_, out_.data(), out_.size());
        if (n > 0) {
            out_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        // A full device or an interrupted write leaves the rest queued; Interest then watches for
        // POLLOUT, and the next Fill or SetOutput tries again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // The device refuses output (for example the other end of a pseudo-terminal is gone): nothing can
        // carry these bytes any more.
        out_.clear();
        return;
    }
}

void SerialPort::SetOutput(std::string_view text) {
    RequireOpen();
    out_.append(text);
    Flush();
}

// Works while closed: Fill returns at once and in_ was cleared on close, so the count is 0.
int SerialPort::InBufferCount() {
    Fill();
    return static_cast<int>(in_.size());
}

std::string SerialPort::Input() {
    RequireOpen();
    Fill();
    std::size_t n = in_.size();
    // With 10 bytes waiting and InputLen 4, the first 4 are returned and 6 stay for the next call;
    // InputLen 0 takes all of them.
    if (inputLen_ > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(inputLen_));
    std::string s(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    return s;
}

bool SerialPort::CDHolding() {
    if (fd_ < 0) return false;
    int lines = 0;
    // A failing TIOCMGET, as on a pseudo-terminal, counts as carrier held.
    if (ioctl(fd_, TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_CAR) != 0;
}

void SerialPort::Raise(int event) {
    commEvent_ = event;
    // commEvent_ is set first so the handler can read it, and calling a copy of OnComm keeps the
    // running function alive even if the handler replaces OnComm.
    if (auto handler = OnComm) handler();
}

void SerialPort::Interest(WaitSet& w) const {
    if (fd_ < 0) return;
    // A full input buffer waits for the engine to take it; watching it would wake the pump at once.
    short events = static_cast<int>(in_.size()) < inBufferSize_ ? POLLIN : 0;
    if (!out_.empty()) events = static_cast<short>(events | POLLOUT);
    w.Watch(fd_, events);
    // The carrier line changes without a byte to read: look at it this often.
    w.Within(kCarrierCheckMs);
}

void SerialPort::Poll() {
    if (fd_ < 0) return;
    Fill();
    // fd_ is checked again before each event because a handler may close the port, which sets fd_
    // to -1.
    if (fd_ >= 0 && sawEof_) {
        sawEof_ = false;
        Raise(comEvEOF);
    }
    if (fd_ >= 0 && newData_) {
        newData_ = false;
        // newData_ is cleared even below the threshold: with RThreshold 3, two waiting bytes raise
        // nothing, and a third arriving byte makes 3 and raises comEvReceive.
        if (rThreshold_ > 0 && static_cast<int>(in_.size()) >= rThreshold_) Raise(comEvReceive);
    }
    if (fd_ >= 0) {
        const bool cd = CDHolding();
        if (cd != lastCd_) {
            lastCd_ = cd;
            Raise(comEvCD);
        }
    }
}

}  // namespace morven::platform
