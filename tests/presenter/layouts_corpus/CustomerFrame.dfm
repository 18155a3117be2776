inherited fraCustomer: TfraCustomer
  Width = 562
  Height = 389
  ExplicitWidth = 562
  ExplicitHeight = 389
  inherited pnlCaption: TPanel
    Width = 562
    Caption = #1050#1083#1080#1077#1085#1090
    ExplicitWidth = 562
    inherited lblTitle: TLabel [0]
      Width = 48
      Font.Style = [fsBold, fsUnderline]
      ExplicitWidth = 48
    end
    object imgState: TImage [1]
      Left = 530
      Top = 4
      Width = 24
      Height = 24
      Picture.Data = {
        0954506E67496D61676589504E470D0A1A0A0000000D49484452000000180000
        0018080600000000E0773D}
      Stretch = True
    end
  end
  inline fraAddress: TfraAddress
    Left = 0
    Top = 41
    Width = 562
    Height = 120
    Align = alTop
    TabOrder = 1
    ExplicitTop = 41
    ExplicitWidth = 562
    inherited edtCity: TEdit
      DataSource = dmCustomers.dsCustomer
      OnChange = fraAddressedtCityChange
    end
    inherited cbCountry: TDBLookupComboBox
      DataField = 'COUNTRY_ID'
      DataSource = dmCustomers.dsCustomer
      ListSource = dmLookups.dsCountries
    end
  end
  object grdOrders: TDBGrid
    Left = 0
    Top = 161
    Width = 562
    Height = 228
    Align = alClient
    DataSource = dmCustomers.dsOrders
    Options = [dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect]
    TabOrder = 2
    TitleFont.Charset = DEFAULT_CHARSET
    TitleFont.Color = clWindowText
    TitleFont.Height = -11
    TitleFont.Name = 'MS Sans Serif'
    TitleFont.Style = []
    Columns = <
      item
        Expanded = False
        FieldName = 'ORDER_NO'
        Title.Caption = #8470
        Width = 64
        Visible = True
      end
      item
        Expanded = False
        FieldName = 'ORDER_DATE'
        Title.Alignment = taCenter
        Title.Caption = #1044#1072#1090#1072
        Title.Font.Style = [fsBold]
        Visible = True
      end
      item
        Color = 15790320
        Expanded = False
        FieldName = 'TOTAL'
        PickList.Strings = (
          '0'
          '100.50')
        Visible = True
      end>
  end
end
