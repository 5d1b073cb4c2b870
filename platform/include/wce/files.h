#pragma once

#include "wce/types.h"
