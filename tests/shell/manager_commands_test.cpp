#include "shell_harness.h"
