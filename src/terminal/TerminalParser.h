// The byte parser of a terminal: UTF-8 decoding across chunks and the state
// machine over Unicode scalars that turns C0 controls, escape sequences and
// control sequences into calls on a TerminalHandler. It keeps only its own
// state; everything it reads that changes the screen is a handler call.
#pragma once

#include "terminal/IncrementalUTF8Decoder.h"
#include "terminal/TerminalHandler.h"

#include <QByteArrayView>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

class TerminalScreen;

class TerminalParser
{
public:
    enum class State : uint8_t {
        EscapeIntermediate,
        Ground,
        Escape,
        Csi,
        Osc,
        OscEscape,
        ConsumeUntilST,
        ConsumeUntilSTEscape,
    };

    // Parameter bounds: a sequence keeps at most kMaxParameters parameters
    // and each value saturates at kMaxParameterValue, so no sequence can grow
    // memory or overflow arithmetic on positions.
    static constexpr int kMaxParameters = 32;
    static constexpr int kMaxParameterValue = 65535;

    // Reads one chunk of the child's output (UTF-8 carried across chunks).
    // The screen's operations are final: read for it, the calls are direct.
    void feed(QByteArrayView data, TerminalScreen& screen);
    void feed(QByteArrayView data, TerminalHandler& handler);
    // Reads text through the same state machine, without the UTF-8 decoder.
    void feedText(QStringView text, TerminalScreen& screen);
    void feedText(QStringView text, TerminalHandler& handler);
    // Back to the ground state, whatever sequence or string was open.
    void returnToGround() { m_state = State::Ground; }
    State state() const { return m_state; }

private:
    // The state machine, built for each kind of handler.
    template <typename Handler> void readBytes(QByteArrayView data, Handler& to);
    template <typename Handler> void readText(QStringView text, Handler& to);
    template <typename Handler> void processScalar(char32_t scalar, Handler& to);
    template <typename Handler> void executeControl(char32_t control, Handler& to);
    template <typename Handler> void escapeDispatch(char32_t scalar, Handler& to);
    template <typename Handler> void handleCSIScalar(char32_t scalar, Handler& to);
    void beginCSI()
    {
        m_state = State::Csi;
        csiPrivateMarker = 0;
        csiHasIntermediate = false;
        csiIntermediate = 0;
        csiParamsEmpty = true;
        parameterCount = 0;
        currentParameter = -1;
        collectingSubParameters = false;
        currentSubParameter = -1;
        subParameterTotal = 0;
    }
    void finishParameter()
    {
        if (parameterCount < kMaxParameters) {
            if (collectingSubParameters)
                pushSubParameter();
            else
                subParameterCount[parameterCount] = 0;
            parameters[parameterCount++] = currentParameter;
        }
        currentParameter = -1;
        collectingSubParameters = false;
        currentSubParameter = -1;
    }
    void appendParameterDigit(int digit)
    {
        int& target = collectingSubParameters ? currentSubParameter : currentParameter;
        target = std::min(std::max(target, 0) * 10 + digit, kMaxParameterValue);
    }
    // Reads the digits and ';' separators of a control sequence's parameters
    // from `bytes` on; returns where they end.
    const uint8_t* readPlainParameters(const uint8_t* bytes, const uint8_t* end)
    {
        if (collectingSubParameters) {
            for (; bytes < end && ((*bytes >= '0' && *bytes <= '9') || *bytes == ';'); ++bytes) {
                csiParamsEmpty = false;
                if (*bytes == ';')
                    finishParameter();
                else
                    appendParameterDigit(*bytes - '0');
            }
            return bytes;
        }
        // The value being read stays in a register until its separator.
        const uint8_t* start = bytes;
        int value = currentParameter;
        for (; bytes < end; ++bytes) {
            const unsigned digit = unsigned(*bytes) - '0';
            if (digit <= 9) {
                value = std::min(std::max(value, 0) * 10 + int(digit), kMaxParameterValue);
                continue;
            }
            if (*bytes != ';')
                break;
            currentParameter = value;
            finishParameter();
            value = -1;
        }
        currentParameter = value;
        if (bytes != start)
            csiParamsEmpty = false;
        return bytes;
    }
    void beginSubParameter();
    void pushSubParameter();
    // The sub-parameters after parameter i's colon ("38:2::1:2:3" has 2, -1,
    // 1, 2, 3; -1 for an empty one); none without a colon.
    std::span<const int> subParameters(int i) const;
    bool hasSubParameters(int i) const { return i < parameterCount && subParameterCount[i] > 0; }
    // Parameter i's value; the default when it is missing, empty or carries
    // sub-parameters (which only SGR reads).
    int parameter(int i, int defaultValue) const
    {
        if (i >= parameterCount || parameters[i] < 0 || subParameterCount[i] > 0)
            return defaultValue;
        return parameters[i];
    }
    int countParameter(int i) const { return std::max(parameter(i, 1), 1); }
    template <typename Handler> void dispatchCSI(char32_t final, Handler& to);
    template <typename Handler> void selectGraphicRendition(Handler& to);
    template <typename Handler> void selectGraphicRenditionWithSubParameters(int i, Handler& to);
    template <typename Handler> void setModes(bool set, Handler& to);

    State m_state = State::Ground;
    char32_t escapeIntermediate = 0;
    char32_t csiPrivateMarker = 0; // 0 when none
    bool csiHasIntermediate = false;
    char32_t csiIntermediate = 0; // the last intermediate byte
    bool csiParamsEmpty = true;
    int parameterCount = 0;
    int currentParameter = -1; // -1: no digit yet
    bool collectingSubParameters = false;
    int currentSubParameter = -1;
    int subParameterTotal = 0;
    std::array<int, kMaxParameters> subParameterValues {};
    std::array<uint8_t, kMaxParameters> subParameterStart {};
    std::array<uint8_t, kMaxParameters> subParameterCount {};
    std::array<int, kMaxParameters> parameters {}; // -1 stands for "use the default"
    IncrementalUTF8Decoder utf8Decoder;
};
