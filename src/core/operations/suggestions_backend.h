#pragma once

// The suggestions and sales-screen search backends carry no operations; the
// registry holds them beside their repositories.
class SuggestionsBackend {
public:
    virtual ~SuggestionsBackend() = default;
};
class LocalSuggestionsBackend : public SuggestionsBackend {};

class PosSearchBackend {
public:
    virtual ~PosSearchBackend() = default;
};
class LocalPosSearchBackend : public PosSearchBackend {};
