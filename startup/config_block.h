// The ConfigBlock: the package's About text, command, description, title, icon.
#pragma once

void LoadConfigBlock();
