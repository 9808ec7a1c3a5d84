// A file both hosts build on.
#pragma once
