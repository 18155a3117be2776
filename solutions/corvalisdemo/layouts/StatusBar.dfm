object StatusBar: TFrame
  Left = 0
  Top = 0
  Width = 876
  Height = 28
  TabOrder = 0
  object CurrentPanel: TPanel
    Left = 0
    Top = 0
    Width = 876
    Height = 28
    Align = alClient
    BevelOuter = bvNone
    Caption = 'Current'
    ShowCaption = False
    TabOrder = 0
    object SendingStatusPanel: TPanel
      Left = 0
      Top = 0
      Width = 240
      Height = 28
      Align = alLeft
      BevelOuter = bvNone
      Caption = 'SendingStatus'
      ShowCaption = False
      TabOrder = 0
    end
    object SpinnerPanel: TPanel
      Left = 240
      Top = 0
      Width = 28
      Height = 28
      Align = alLeft
      BevelOuter = bvNone
      Caption = 'Spinner'
      ShowCaption = False
      TabOrder = 1
    end
    object TextPanel: TPanel
      Left = 268
      Top = 0
      Width = 608
      Height = 28
      Align = alClient
      BevelOuter = bvNone
      Caption = 'Text'
      ShowCaption = False
      TabOrder = 2
    end
  end
end
