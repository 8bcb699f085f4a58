// Keeps the support library non-empty even when every helper is header-only.
#include "TempSettings.h"
#include "TestData.h"
