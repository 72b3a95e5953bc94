#pragma once

// The part of libftdi 1.5 the libftdi backend uses, for the stand-in of the tests
// (ftdi_standin.h): the functions with libftdi's return codes, and the context fields the
// backend reads or sets.

#include "libusb.h"

enum ftdi_module_detach_mode {
    AUTO_DETACH_SIO_MODULE = 0,
    DONT_DETACH_SIO_MODULE = 1,
    AUTO_DETACH_REATACH_SIO_MODULE = 2
};

struct ftdi_standin_port; // the stand-in's own per-context state

struct ftdi_context
{
    libusb_device_handle *usb_dev = nullptr; // non-null while the device is open
    int usb_read_timeout = 5000;
    int usb_write_timeout = 5000;
    ftdi_module_detach_mode module_detach_mode = AUTO_DETACH_SIO_MODULE;
    ftdi_standin_port *standin = nullptr;
};

struct ftdi_device_list
{
    ftdi_device_list *next;
    libusb_device *dev;
};

ftdi_context *ftdi_new();
void ftdi_free(ftdi_context *ftdi);
int ftdi_usb_find_all(ftdi_context *ftdi, ftdi_device_list **devlist, int vendor, int product);
void ftdi_list_free(ftdi_device_list **devlist);
int ftdi_usb_get_strings2(ftdi_context *ftdi, libusb_device *dev, char *manufacturer, int mnf_len,
                          char *description, int desc_len, char *serial, int serial_len);
int ftdi_usb_open_dev(ftdi_context *ftdi, libusb_device *dev);
int ftdi_usb_close(ftdi_context *ftdi);
int ftdi_set_latency_timer(ftdi_context *ftdi, unsigned char latency);
int ftdi_read_data_set_chunksize(ftdi_context *ftdi, unsigned int chunksize);
int ftdi_write_data_set_chunksize(ftdi_context *ftdi, unsigned int chunksize);
int ftdi_read_data(ftdi_context *ftdi, unsigned char *buf, int size);
int ftdi_write_data(ftdi_context *ftdi, const unsigned char *buf, int size);
int ftdi_tciflush(ftdi_context *ftdi);
int ftdi_tcoflush(ftdi_context *ftdi);
