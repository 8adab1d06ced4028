/*
 * Hands out wxWidgets' shared UTF-8 converter, so callers own nothing.
 */
#include "adapter/log_encoding.h"

const wxMBConv& sa_log_encoding() { return wxConvUTF8; }
