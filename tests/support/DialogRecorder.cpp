#include "DialogRecorder.h"
