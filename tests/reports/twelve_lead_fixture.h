#pragma once

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"
#include "shell/text_table.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"

#include <cmath>

#include <gtest/gtest.h>

// A captured stretch for the twelve-lead page tests: flat leads (count 0), labels, a live
// capture at " N " and 25 mm/s with the filters on and an average heart rate of 72, no cursor
// placed, no electrode off; the current kind, the oldest sample in slot 0.
class TwelveLeadStretch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectTextTable(0);
        ConfigRecord = {};
        ConfigRecord.PrintGrid = 0;
        platform::bytes::setField(ConfigRecord.VersionText, "V6.5");
        platform::bytes::setField(ConfigRecord.TradeName, "CLINICA CENTRAL");
        ExamHeader = {};
        static const char *const labels[12]
            = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
        for (int k = 0; k < 12; ++k)
            platform::bytes::setField(ExamHeader.LeadLabels[k], labels[k]);
        platform::bytes::setField(ExamHeader.GainText, " N ");
        platform::bytes::setField(ExamHeader.HeartRate, " 72");
        ExamHeader.HeartRateIsAverage = HeartRateAverageFlag;
        ExamHeader.MainsFilterOn = 1;
        ExamHeader.MuscleFilterOn = 1;
        ExamHeader.HighPassFilterOn = 0;
        ExamHeader.EventPosition = EventPositionNone;
        platform::bytes::setField(ExamHeader.ExamNumber, "77");
        platform::bytes::setField(ExamHeader.PatientName, "MARIA SILVA");
        platform::bytes::setField(ExamHeader.ExamDate, "020124");
        platform::bytes::setField(ExamHeader.ExamTime, "10:15");
        platform::bytes::setField(ExamHeader.StretchTitle, "Eletrocardiograma");
        ClearSampleRing();
        WriteIndex = 0;
        StretchMagic = StretchMagicCurrent;
        Sensitivity = 1;
        CaptureSpeed50 = 0;
        CaptureOffsetSeparate = 10000;
        CaptureOffsetRows = 4200;
        for (auto &c : CursorPositions)
            c = CursorUnset;
        for (auto &t : CursorIntervalMs)
            t = 0;
    }

    void TearDown() override
    {
        ClearSampleRing();
        ExamHeader = {};
        ConfigRecord = {};
    }

    static void hideLead(int lead) { ExamHeader.LeadHidden[lead] = LeadHiddenValue; }

    // A 1 Hz sine of amplitude counts on every lead.
    static void sineOnEveryLead(int amplitude)
    {
        for (int k = 0; k < LeadCount; ++k)
            for (int i = 0; i < RingLength; ++i)
                SampleRing[k][i] = int16_t(amplitude * std::sin(i * 2 * M_PI / 1200.0));
    }
};
