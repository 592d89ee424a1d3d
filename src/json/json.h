#pragma once
// The program's JSON codec: value trees, streaming writers in compact, pretty
// and value form, and typed readers over text, value trees and buffered
// content with the exact failure texts the stored formats rely on.

#include "json/de.h"
#include "json/error.h"
#include "json/number_format.h"
#include "json/value.h"
#include "json/writer.h"
