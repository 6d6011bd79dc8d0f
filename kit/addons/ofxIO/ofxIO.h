#pragma once
// The IO addon: everything it offers, in one include.
#include "Base64Encoding.h"
