// A header of the program that offers a test hook.
#pragma once

void ResetHighForTest();
