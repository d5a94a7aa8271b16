#pragma once

// Every command class of the model.
#include "model/automation_commands.h"
#include "model/clip_commands.h"
#include "model/device_commands.h"
#include "model/history.h"
#include "model/track_commands.h"
