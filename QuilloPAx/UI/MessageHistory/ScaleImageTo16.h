// The 16 x 16 icons of the history trees: a picture scaled down with half-tone stretching.
#pragma once

#include <atlimage.h>

#include <memory>

// Makes destination a 16 x 16, 32-bit image holding the whole source, stretched; lets go of owner (which keeps the
// source alive for the call). The result of the stretch; FALSE for an empty source.
BOOL ScaleImageTo16(const ATL::CImage& source, std::shared_ptr<const void> owner, ATL::CImage& destination);
