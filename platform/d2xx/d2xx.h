#pragma once

#include <cstdint>

// The USB device API the acquisition link calls: ten FT_* functions with the status numbers
// the device driver reports. Handles come from a table: a closed, stale or made-up handle gives
// FT_INVALID_HANDLE and never touches freed memory. The calls on one handle run one at a time
// under that handle's mutex, with one exception: while FT_Read waits for missing bytes (its read
// timeout) it holds no lock, so the user-interface thread's FT_Write, FT_Purge and the other
// calls go on meanwhile, and FT_Close wakes the wait (the read then returns what it has). Which
// devices exist is chosen by TALMO_DEVICE (see d2xx_backend.h).

using FT_STATUS = uint32_t;
using FT_HANDLE = uint32_t; // 0 is never a valid handle

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED_FOR_ERASE = 8;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED_FOR_WRITE = 9;
inline constexpr FT_STATUS FT_FAILED_TO_WRITE_DEVICE = 10;
inline constexpr FT_STATUS FT_EEPROM_READ_FAILED = 11;
inline constexpr FT_STATUS FT_EEPROM_WRITE_FAILED = 12;
inline constexpr FT_STATUS FT_EEPROM_ERASE_FAILED = 13;
inline constexpr FT_STATUS FT_EEPROM_NOT_PRESENT = 14;
inline constexpr FT_STATUS FT_EEPROM_NOT_PROGRAMMED = 15;
inline constexpr FT_STATUS FT_INVALID_ARGS = 16;
inline constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

// FT_Purge masks.
inline constexpr uint32_t FT_PURGE_RX = 1;
inline constexpr uint32_t FT_PURGE_TX = 2;

// Signatures FT_EE_Read expects in the program-data record.
inline constexpr uint32_t FT_EE_Signature1 = 0x00000000;
inline constexpr uint32_t FT_EE_Signature2 = 0xFFFFFFFF;

/// The program-data record of FT_EE_Read. The caller sets the two signatures and the version;
/// the call fills the vendor and product ids and the four strings, each copied bounded and
/// NUL-terminated. A failed call leaves the strings as they were.
struct FT_PROGRAM_DATA
{
    uint32_t Signature1 = FT_EE_Signature1;
    uint32_t Signature2 = FT_EE_Signature2;
    uint32_t Version = 0;
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    char Manufacturer[32] = {};
    char ManufacturerId[16] = {};
    char Description[64] = {};
    char SerialNumber[16] = {};
};

/// Opens the device at index deviceNumber (0 = first) of the selected backend.
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle);

/// Closes a handle; the handle is invalid afterwards.
FT_STATUS FT_Close(FT_HANDLE handle);

/// Reads up to bytesToRead bytes of what the device sent. When fewer are queued it waits for the
/// rest, at most the read timeout of FT_SetTimeouts (0, the default, returns at once with what is
/// queued); other calls on the handle are not held up meanwhile. *bytesReturned is at most
/// bytesToRead.
FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, uint32_t bytesToRead, uint32_t *bytesReturned);

/// The longest FT_Read waits for missing bytes, in milliseconds (writes are not timed here).
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs);

/// Writes bytes to the device.
FT_STATUS FT_Write(FT_HANDLE handle, const void *buffer, uint32_t bytesToWrite,
                   uint32_t *bytesWritten);

/// Discards queued bytes: FT_PURGE_RX (received), FT_PURGE_TX (not yet sent), or both.
FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask);

/// Number of received bytes waiting to be read.
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t *rxBytes);

/// USB latency timer in milliseconds (2 to 255).
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds);

/// USB transfer sizes in bytes (multiples of 64; 0 = leave unchanged).
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize, uint32_t outTransferSize);

/// Reads the device's identification strings into data (signatures must be set).
FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA *data);
