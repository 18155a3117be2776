object Close: TFrame
  Left = 0
  Top = 0
  Width = 400
  Height = 44
  TabOrder = 0
  object CloseButton: TPanel
    Left = 308
    Top = 8
    Width = 84
    Height = 28
    Anchors = [akTop, akRight]
    BevelOuter = bvNone
    Caption = 'Close'
    ShowHint = True
    TabOrder = 0
  end
end
