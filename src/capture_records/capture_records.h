#pragma once
// The records of a capture and their JSON forms.

#include "capture_records/asset.h"
#include "capture_records/capture_command_error.h"
#include "capture_records/clips.h"
#include "capture_records/enums.h"
#include "capture_records/geometry.h"
#include "capture_records/journal.h"
#include "capture_records/json_forms.h"
#include "capture_records/manifest.h"
#include "capture_records/session.h"
#include "capture_records/step.h"
#include "capture_records/time_text.h"
