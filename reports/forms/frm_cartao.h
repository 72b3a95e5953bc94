#pragma once

#include "platform/ui/form.h"
#include "reports/render/card_page.h"

#include <QImage>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QWidget;

namespace platform::ui {
class TMaskEdit;
}

/// The patient card window ("Impressão de Cartão"): two scroll bars move the short strips and
/// the lead II strip along the capture in SampleRing while a preview follows; the fields come
/// from the ExamHeader at each activation (the physician's telephone and the free lines keep
/// what was typed last, for the whole run) and are what the card prints. Created once at
/// start; the referrer list is read from "INDICA.TXT" then only. User-interface thread.
class TfrmCartao : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmCartao(QWidget *parent = nullptr);

    /// Texts, scroll bars at their first positions (CardUpperStart 9120, CardLowerStart 5696),
    /// the fields from the ExamHeader, then the preview.
    void FormActivate() override;
    void sbSupChange();
    void sbInfChange();
    /// The print dialog, then one card document for each copy.
    void btImprimirClick();
    /// The preview of the strips into imDraw.
    void DrawCardStrips();

    /// The fields as the card prints them.
    reports::render::CardFields Fields() const;

    QWidget *panSup = nullptr;
    QLabel *Label1 = nullptr;
    QScrollBar *sbSup = nullptr;
    QLabel *imDraw = nullptr;
    QWidget *panDados = nullptr;
    QScrollBar *sbInf = nullptr;
    QLineEdit *edPaciente = nullptr;
    QLineEdit *edEndereco = nullptr;
    platform::ui::TMaskEdit *medDataNasc = nullptr;
    QLineEdit *edTelRes = nullptr;
    QLineEdit *edTelCom = nullptr;
    QLineEdit *medPeso = nullptr;
    platform::ui::TMaskEdit *medEstatura = nullptr;
    QLineEdit *medFrequencia = nullptr;
    QLineEdit *medPS = nullptr;
    QLineEdit *medPD = nullptr;
    QComboBox *cbIndicacao = nullptr;
    QLineEdit *edTelMed = nullptr;
    platform::ui::TMaskEdit *medDataEmiss = nullptr;
    QPlainTextEdit *mmLivre = nullptr;
    QPushButton *btImprimir = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label16 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label25 = nullptr;
    QLabel *Label10 = nullptr;

    /// The preview image (560 x 360) imDraw shows.
    QImage Preview;
};

extern TfrmCartao *frmCartao;
