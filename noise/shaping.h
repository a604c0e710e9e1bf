// Shaping functions (placeholder until the noise module lands).
#pragma once
