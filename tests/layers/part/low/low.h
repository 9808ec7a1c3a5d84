// A lower file that both the part and the higher layer build on.
#pragma once
