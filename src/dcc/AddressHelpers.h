#pragma once
// Address and transfer helpers shared by the identifiers and the DCC windows:
// IPv4 addresses as numbers and dotted text, host name look-ups with their
// failure line, the 4-byte position of DCC file acknowledgements and the read
// of one block of a file. Socket data is held as bytes (one byte per
// character of the original), so no code-page conversion can touch it.
//
// An address number is the IPv4 address with its first dotted part as the most
// significant byte. Offers write it unsigned; the program keeps it in a signed
// 32-bit value (addresses from 128.0.0.0 up are negative) or, where a value may
// pass 2^31, in a 64-bit one.

#include <QByteArray>
#include <QString>

// a.b.c.d of the low 32 bits of the number, a the most significant byte; takes
// the signed and the unsigned reading alike.
QString NumberToAddress(qint64 number);

// The address number of a dotted IPv4 address (the forms inet_aton accepts:
// "1.2.3.4", "1.2.772", "0x7f.1" ...); -1 when the text is no address, which
// is also the number of 255.255.255.255.
qint32 AddressToNumber(const QString &address);

// The unsigned reading of an address number: 0 to 2^32 - 1.
qint64 UnsignedValue(qint32 value);

// The signed reading of an unsigned value, rounded half to even first.
// Throws RuntimeError 6 (Overflow) below 0 or from 2^32 on.
qint32 SignedValue(double value);

// The computer's host name; "Unknown" when the system gives none.
QString LocalHostName();

// The own address as peers see it: the local address of the current
// connection's IRC socket, else of any connected one, else the first
// non-loopback IPv4 address of the machine's interfaces; "Unknown" when there
// is none. It never asks the name service (which answers 127.0.1.1 for the own
// host name on many systems).
QString LocalAddress();

// Looks the host up and gives its first IPv4 address in dotted form. On
// failure "" and the line "* Unable to resolve Address <host>": key -1 prints
// nothing, 0 prints into the console's first view, any other key through
// AddTextCurrent for that connection. Blocks until the name service answers.
QString ResolveAddress(const QString &host, qint32 key);

// The reverse look-up of a dotted address: the host's name, or "" (with the
// same failure line and key rule). A text that is no address (or
// 255.255.255.255) gives "" without a line.
QString ResolveHostName(const QString &address, qint32 key);

// a.b.c.d from the first four bytes (missing bytes count as 0).
QString BytesToAddress(const QByteArray &bytes);

// The 4-byte acknowledgement of a position: its low 32 bits, most significant
// byte first, so positions past 4 GiB wrap as the DCC protocol does (files of
// 2 GiB and more are sent and received, so no position overflows). A negative
// value throws RuntimeError 5.
QByteArray EncodePosition(qint64 value);

// The position that acknowledgement bytes carry: byte k (from 1) weighs
// 256^(4-k), so four bytes give 0 to 2^32 - 1; the running total is rounded
// half to even after every byte. A first byte of 128 or more is no overflow:
// it is what a receiver past 2 GiB acknowledges.
qint64 DecodePosition(const QByteArray &bytes);

// The block of the file from the 0-based offset: at most blockSize bytes
// (program().DccPacketSize when 0 or less); empty at or past the end. The file
// is opened and closed on every call. A file that cannot be opened throws
// RuntimeError 53.
QByteArray ReadFileBlock(const QString &path, qint64 offset, qint64 blockSize = 0);
