#pragma once

#include "reports/render/page_canvas.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The printed patient card: two panels to be cut out of the sheet, the left one with the
// clinic's logo and name and the patient's data in a ruled form, the right one a brown 2-mm
// grid with the twelve short strips and a lead II strip at half gain. Its texts are what the
// card window's fields hold. User-interface thread.

namespace reports::render {

/// The texts of the card window's fields, as typed.
struct CardFields
{
    QString name; // edPaciente
    QString birthDate; // medDataNasc
    QString address; // edEndereco
    QString homePhone; // edTelRes
    QString workPhone; // edTelCom
    QString weight; // medPeso
    QString height; // medEstatura
    QString heartRate; // medFrequencia
    QString systolic; // medPS
    QString diastolic; // medPD
    QString referrer; // cbIndicacao
    QString doctorPhone; // edTelMed
    QString issueDate; // medDataEmiss: the six digits DDMMYY
    QStringList freeLines; // mmLivre's lines
};

/// The gain the card prints beside "25 mm/s": its traces are at half the capture's gain, so
/// "N/2" gives "N/4", a gain beginning with "2N" gives " N ", anything else "N/2".
QString cardGainText(const QString &captureGain);

/// s without its last n characters; empty when it is shorter (a short translated text).
QString withoutLast(const QString &s, int n);

/// The font height the trade name is printed at: 360, or 320 when wider than 5700 at 360,
/// or 300 when wider still at 320.
int cardTradeNameHeight(const QString &tradeName);

/// The whole card on canvas (the caller has done the page set-up): short strips from ring slot
/// upperFirst, the lead II strip from lowerFirst, by Sensitivity.
void drawPatientCardPage(PageCanvas &canvas, const CardFields &fields, int32_t upperFirst,
                         int32_t lowerFirst);

} // namespace reports::render
