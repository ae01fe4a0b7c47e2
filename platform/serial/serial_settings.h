// The line settings of a serial port: the parts of its `Settings` text and the handshaking values. Apart
// from the port, so that the termios set-up (termios_config.h) needs only these.
#pragma once

namespace morven::platform {

// Handshaking values.
enum : int { comNone = 0, comXOnXoff = 1, comRTS = 2, comRTSXOnXOff = 3 };

// The parts of a `Settings` text.
struct SerialSettings {
    long speed = 9600;
    char parity = 'N';  // N, E, O, M (mark) or S (space)
    int dataBits = 8;   // 5 to 8
    int stopBits = 1;   // 1 or 2 (1.5 is taken as 2)
};

}  // namespace morven::platform
