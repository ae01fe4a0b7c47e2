/*
 * Fills a termios structure for raw reads that return at once, with the framing and flow control
 * of a port configuration, and leaves the speed untouched. Every flag it may set is cleared first,
 * so nothing from the device's earlier configuration survives.
 */
#include "platform/serial/termios_config.h"

namespace morven::platform {

void MakeRawTermios(termios& t, const SerialSettings& settings, int handshaking, bool markParity) {
    cfmakeraw(&t);
    // Clearing these explicitly means a flag set by an earlier configuration, such as CRTSCTS,
    // goes away when the new one does not ask for it.
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | PARMRK | IGNPAR);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    switch (settings.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    switch (settings.parity) {
        case 'E': t.c_cflag |= PARENB; break;
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        // CMSPAR with PARODD sends a fixed 1 parity bit (mark); without PARODD it sends a fixed 0
        // (space).
        case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (markParity) t.c_iflag |= INPCK | PARMRK;
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
    if (handshaking == comRTS || handshaking == comRTSXOnXOff) t.c_cflag |= CRTSCTS;
    if (handshaking == comXOnXoff || handshaking == comRTSXOnXOff) t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

}  // namespace morven::platform
