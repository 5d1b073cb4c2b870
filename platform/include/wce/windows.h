// The whole device API, as the product includes it.
#pragma once

#include "wce/types.h"
#include "wce/wstr.h"
#include "wce/kernel.h"
#include "wce/power.h"
#include "wce/files.h"
#include "wce/registry.h"
#include "wce/codepage.h"
#include "wce/gdi.h"
#include "wce/user.h"
#include "wce/shell.h"
#include "wce/display.h"
#include "wce/module.h"
#include "wce/guid.h"
#include "wce/com.h"
#include "wce/wmp.h"
#include "wce/net.h"
