// The lower layer's test-control entry.
#pragma once
